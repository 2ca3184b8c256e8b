#pragma once
// The event log table condensed: events of the same code, source and
// message (less the parts that differ between occurrences) form one group.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "logs/event_solutions.h"

namespace usorn {

class MetricRecord;
class MetricTable;

struct EventGroup {
    std::string key;
    int32_t count = 0;
    std::string firstTime;  // TimeGenerated of the group's first record
    std::string lastTime;   // that of its last record
    const MetricRecord* sample = nullptr;      // the first record; not owned
    const EventSolution* solution = nullptr;  // of the group's event code; not owned
};

struct EventReport {
    int32_t total = 0;   // event records aggregated
    int32_t severe = 0;  // groups whose solution has level 0
    std::map<std::string, std::unique_ptr<EventGroup>> groups;

    void clear();
};

// Removes from an event message, marker by marker, every occurrence of the
// marker with the rest of its line (through the carriage return and the
// character after it): time stamps, process ids, start times, report ids.
std::string normalizeMessage(std::string_view message);

// Adds the records of the event log table ("Win32_NTLogEvent"), in key
// order, to the report.
void buildEventReport(EventReport& report, const MetricTable& table,
                      const EventSolutions& solutions = eventSolutions());

}  // namespace usorn
