#pragma once
// The job lines of one crontab file.
#include <optional>
#include <string>
#include <vector>

#include "platform/cron_expression.h"

namespace usorn {

struct CronEntry {
    int line = 0;                           // 1-based line number in the file
    std::string text;                       // the line as written
    std::optional<CronLineParts> parts;     // none: too few fields
    std::optional<CronExpression> schedule; // none: the schedule is malformed
};

// Every line that is neither blank, nor a comment, nor a variable
// assignment. `withUser`: the lines name a user after the schedule (the
// system crontab and /etc/cron.d). Empty when the file cannot be read.
std::vector<CronEntry> readCrontabFile(const std::string& path, bool withUser);

}  // namespace usorn
