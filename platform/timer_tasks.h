#pragma once
// The timer units of the system as tasks. While the service manager runs,
// state and run times come from it; otherwise from the unit files on disk
// (enablement links, calendar expressions, the stamp files of persistent
// timers).
#include <ctime>
#include <string>
#include <vector>

#include "platform/task_service.h"
#include "platform/task_sources.h"

namespace usorn {

// Sorted by unit name; template units are listed through their enabled
// instances only.
std::vector<ScheduledTask> listTimerTasks(const TaskSources& sources, time_t now);

// What a timer unit file (with its drop-ins) declares.
struct TimerUnitFile {
    std::vector<std::string> calendars;  // OnCalendar= values in force
    std::string unit;                    // Unit=, empty for the default
    bool installable = false;            // [Install] makes it enable-able
};
void parseTimerUnitText(const std::string& text, TimerUnitFile& unit);

}  // namespace usorn
