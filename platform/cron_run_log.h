#pragma once
// When cron last started each command, from the lines cron writes to the
// system log ("... CRON[pid]: (user) CMD (command)"), read from syslog files
// and the journal.
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/task_sources.h"

namespace usorn {

class CronRunLog {
public:
    // Takes one log line. Its time is read from an ISO 8601 stamp, a
    // seconds count ("1765612621.123456", as the journal writes it) or the
    // traditional "Dec 13 08:17:01", whose year is the latest one that does
    // not put the line after `now`.
    void addLine(std::string_view line, time_t now);

    // The latest start of the command as the user, or none.
    std::optional<time_t> lastRun(const std::string& user, const std::string& command) const;

private:
    std::map<std::pair<std::string, std::string>, time_t> lastRuns_;
};

// Reads the syslog files of the sources and, when asked for and available,
// the last month of the journal.
CronRunLog readCronRunLog(const TaskSources& sources, time_t now);

}  // namespace usorn
