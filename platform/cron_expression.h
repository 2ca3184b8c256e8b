#pragma once
// The schedule of a cron line: five fields (minute, hour, day of month,
// month, day of week) with lists, ranges, steps and names, or one of the
// "@" shortcuts.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/civil_time.h"

namespace usorn {

class CronExpression {
public:
    // Parses the five schedule fields or a shortcut; none when malformed.
    static std::optional<CronExpression> parse(std::string_view text);

    // The first run after the instant, in local time; none for "@reboot" or
    // a schedule that never fires (30 February).
    std::optional<time_t> nextRun(time_t after) const;

    bool atReboot() const { return reboot_; }

private:
    CivilPattern pattern_;
    bool reboot_ = false;
};

// A crontab line cut into its schedule (five fields or a shortcut), the user
// (system crontabs only) and the command as written.
struct CronLineParts {
    std::string schedule;
    std::string user;
    std::string command;
};
// None when the line has too few fields or no command.
std::optional<CronLineParts> splitCronLine(std::string_view line, bool withUser);

}  // namespace usorn
