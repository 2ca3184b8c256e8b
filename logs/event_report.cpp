/*
 * Condenses event-log records into groups keyed by code, source and a normalized message.
 * normalizeMessage strips the parts that change between occurrences so repeats share a key.
 * buildEventReport counts each group, keeps its first and last times and a sample record, and
 * attaches the code's solution. It counts severe groups as they are created.
 */
#include "logs/event_report.h"

#include "engine/check_data.h"

namespace usorn {

namespace {

constexpr std::string_view kVaryingMarkers[] = {"时间戳", "进程 ID:", "错误应用程序启动时间:", "报告 ID:", "这发生了"};

// Each marker occurrence drops everything from the marker through the "\r" and the byte after it:
// "A 进程 ID: 12\r\nB" becomes "A B". A marker with no "\r" after it drops the rest of the text.
// min() guards a "\r" in the last byte.
std::string removeMarker(std::string_view text, std::string_view marker) {
    std::string out;
    size_t from = 0;
    for (;;) {
        size_t at = text.find(marker, from);
        if (at == std::string_view::npos) break;
        out.append(text, from, at - from);
        size_t cr = text.find('\r', at + marker.size());
        if (cr == std::string_view::npos) return out;
        from = std::min(text.size(), cr + 2);  // the carriage return and the line feed after it
    }
    out.append(text, from, std::string_view::npos);
    return out;
}

}  // namespace

void EventReport::clear() {
    total = 0;
    severe = 0;
    groups.clear();
}

// The markers are applied in array order, each to the output of the previous one.
std::string normalizeMessage(std::string_view message) {
    std::string text(message);
    for (std::string_view marker : kVaryingMarkers) text = removeMarker(text, marker);
    return text;
}

// There is no separator between the source and the message in the key. severe grows once per new
// group whose solution has level 0; codes without a solution never count. solution points into the
// solutions map, which updates entries in place on reload.
void buildEventReport(EventReport& report, const MetricTable& table, const EventSolutions& solutions) {
    for (const auto& [recordKey, record] : table.records) {
        const std::string& code = record->valueOf("EventCode");
        const std::string& time = record->valueOf("TimeGenerated");
        std::string key = code + "-" + record->valueOf("SourceName") + normalizeMessage(record->valueOf("Message"));
        auto it = report.groups.find(key);
        if (it == report.groups.end()) {
            auto group = std::make_unique<EventGroup>();
            group->key = key;
            group->firstTime = time;
            group->sample = record.get();
            group->solution = findEventSolution(solutions, code);
            if (group->solution && group->solution->level == 0) ++report.severe;
            it = report.groups.emplace(std::move(key), std::move(group)).first;
        }
        ++it->second->count;
        ++report.total;
        it->second->lastTime = time;
    }
}

}  // namespace usorn
