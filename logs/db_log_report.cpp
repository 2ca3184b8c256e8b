/*
 * Condenses the error-log table into groups. classifyErrorLine decides whether a line is an error
 * and of which kind. buildDbLogReport keys each error line by its first 30 bytes (GB2312-aware
 * cut) and keeps a count, first and last time, and a sample record per key. Groups and total keep
 * growing over calls until clear().
 */
#include "logs/db_log_report.h"

#include "engine/check_data.h"
#include "engine/text_codec.h"

namespace usorn {

namespace {
constexpr std::string_view kChineseError = "错误:";
constexpr size_t kKeyBytes = 30;
}  // namespace

void DbLogReport::clear() {
    total = 0;
    groups.clear();
}

// The Chinese marker is checked first and wins even if "failed" also appears. The number is the
// first run of digits anywhere after the marker: "错误: 18456, 严重性" gives {"错误", "18456"}. The
// matches are case-sensitive, so "Error" matches neither word.
std::vector<std::string> classifyErrorLine(std::string_view text) {
    size_t at = text.find(kChineseError);
    if (at != std::string_view::npos) {
        std::vector<std::string> list{"错误"};
        size_t digits = text.find_first_of("0123456789", at + kChineseError.size());
        if (digits != std::string_view::npos) {
            size_t end = text.find_first_not_of("0123456789", digits);
            list.emplace_back(text.substr(digits, end == std::string_view::npos ? end : end - digits));
        }
        return list;
    }
    if (text.find("failed") != std::string_view::npos) return {"failed"};
    if (text.find("error") != std::string_view::npos) return {"error"};
    return {};
}

// lastTime is overwritten on every hit, so it ends as the LogDate of the group's last record in
// key order. sample points into the table, which has to outlive its use.
void buildDbLogReport(DbLogReport& report, const MetricTable& table) {
    for (const auto& [recordKey, record] : table.records) {
        const std::string& time = record->valueOf("LogDate");
        const std::string& text = record->valueOf("Text");
        std::vector<std::string> kind = classifyErrorLine(text);
        if (kind.empty()) continue;
        std::string key(gbTruncate(text, kKeyBytes));
        auto it = report.groups.find(key);
        if (it == report.groups.end()) {
            auto group = std::make_unique<DbLogGroup>();
            group->key = key;
            group->kind = kind[0];
            if (kind.size() > 1) group->code = kind[1];
            group->firstTime = time;
            group->sample = record.get();
            it = report.groups.emplace(std::move(key), std::move(group)).first;
        }
        ++it->second->count;
        ++report.total;
        it->second->lastTime = time;
    }
}

}  // namespace usorn
