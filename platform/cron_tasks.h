#pragma once
// The jobs cron runs, as tasks: the lines of the system crontab, of the
// files in cron.d and of the users' crontabs, and the scripts of the
// periodic directories (cron.hourly, cron.daily, cron.weekly, cron.monthly).
#include <ctime>
#include <vector>

#include "platform/cron_run_log.h"
#include "platform/task_service.h"
#include "platform/task_sources.h"

namespace usorn {

// A job is disabled when it cannot run: a malformed line, an unknown user,
// a file cron passes over, a script that is not executable, or no cron
// daemon running. In this order: system crontab, cron.d files by name, users' crontabs by
// user, then the periodic directories from hourly to monthly, each by name.
std::vector<ScheduledTask> listCronTasks(const TaskSources& sources, time_t now, const CronRunLog& runs);

// Whether cron (for cron.d) and run-parts (for the periodic directories)
// take a file of that name: letters, digits, "_" and "-" only.
bool isCronJobFileName(const std::string& name);

}  // namespace usorn
