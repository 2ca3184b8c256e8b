// Win32_NTLogEvent: entries of the system journal (or the syslog files when
// there is no journal), newest first.
#include "platform/wmi/classes/source_files.h"
#include "platform/wmi/classes/system_log.h"
#include "platform/wmi/classes/wmi_classes.h"

namespace usorn {

namespace {

const std::vector<std::string>& propertyNames() {
    static const std::vector<std::string> names = {
        "EventCode", "EventIdentifier", "EventType", "Type",       "LogFile",         "TimeGenerated", "TimeWritten",
        "SourceName", "InsertionStrings", "Message", "ComputerName", "Category",     "User"};
    return names;
}

// Syslog severities as event types: 1 error, 2 warning, 3 information.
uint8_t eventTypeOf(int priority) {
    // Anything at or below 3, including 0 from an unparsable PRIORITY, is an error.
    if (priority <= 3) return 1;
    if (priority == 4) return 2;
    return 3;
}

// Each of the three event types gets its own localized text; any value other than 1 or 2 gets the
// information text.
const char* typeText(uint8_t eventType) {
    switch (eventType) {
        case 1: return "错误";
        case 2: return "警告";
        default: return "信息";
    }
}

void enumerateFor(const SystemSource& source, const WqlQuery& query, const WmiSink& sink) {
    // With no lower bound on TimeGenerated in the WHERE clause, since stays at the minimum and the
    // readers return every entry. Otherwise only the bound's first element is used.
    int64_t since = INT64_MIN;
    if (auto bound = wqlLowerTimeBound(query.where.get(), "TimeGenerated")) since = bound->first;
    std::string host = readFirstLine(source.path("/proc/sys/kernel/hostname")).value_or("");
    // The host name is cut at its first dot; a name without a dot is kept whole.
    host = host.substr(0, host.find('.'));
    auto emit = [&](SystemLogEvent&& event) {
        WmiObject object("Win32_NTLogEvent");
        for (const std::string& property : propertyNames()) object.put(property, WmiValue::null());
        // The syslog priority value (facility * 8 + severity) stands in for the event code.
        int code = (event.facility < 0 ? 1 : event.facility) * 8 + event.priority;
        uint8_t eventType = eventTypeOf(event.priority);
        object.put("EventCode", WmiValue::uint16(static_cast<uint16_t>(code)));
        object.put("EventIdentifier", WmiValue::uint32(static_cast<uint32_t>(code)));
        object.put("EventType", WmiValue::uint8(eventType));
        object.put("Type", WmiValue::string(typeText(eventType)));
        object.put("LogFile", WmiValue::string(event.systemOrigin ? "System" : "Application"));
        std::string when = cimDatetimeLocal(event.time, event.micros);
        object.put("TimeGenerated", WmiValue::datetime(when));
        object.put("TimeWritten", WmiValue::datetime(when));
        object.put("SourceName", WmiValue::string(event.source));
        object.put("InsertionStrings", WmiValue::stringArray({event.unit, event.pid, event.executable}));
        object.put("Message", WmiValue::string(event.message));
        object.put("ComputerName", WmiValue::string(host));
        // A missing facility is reported as category 0.
        object.put("Category", WmiValue::uint16(static_cast<uint16_t>(event.facility < 0 ? 0 : event.facility)));
        sink(std::move(object));
    };
    // The syslog files are read only when the journal reader returns false.
    if (!readJournalEvents(source, since, emit)) readSyslogEvents(source, since, emit);
}

}  // namespace

// enumerateFor is set instead of a plain enumerate so the query's time bound can reach the log
// readers.
WmiClassDef ntLogEventClass() {
    WmiClassDef def{"Win32_NTLogEvent", propertyNames(), nullptr, {}};
    def.enumerateFor = enumerateFor;
    return def;
}

}  // namespace usorn
