#pragma once
// Where the scheduled jobs of the machine are read from. Every path can be
// moved under another root, so tests run against a fixture tree.
#include <ctime>
#include <string>
#include <vector>

#include "platform/unit_status.h"

namespace usorn {

struct TaskSources {
    std::string etcDir = "/etc";                            // crontab, cron.d, cron.daily, ..., passwd, anacrontab
    std::string userCrontabDir = "/var/spool/cron/crontabs";  // one crontab per user, named after the user
    std::vector<std::string> unitDirs = {"/etc/systemd/system", "/run/systemd/system", "/usr/local/lib/systemd/system",
                                         "/usr/lib/systemd/system", "/lib/systemd/system"};  // in precedence order
    std::string timerStampDir = "/var/lib/systemd/timers";  // stamp files of persistent timers
    std::string managerRuntimeDir = "/run/systemd/system";  // exists while the service manager runs
    std::string procDir = "/proc";                          // the process list, to see whether cron runs
    std::vector<std::string> syslogFiles = {"/var/log/syslog", "/var/log/cron.log", "/var/log/cron"};
    bool readJournal = true;  // also look for cron runs in the journal
    time_t now = 0;           // the time run times are computed from; 0: the clock
    // How the running service manager is asked about timers; empty: systemctl.
    UnitStatusQuery queryUnits;
};

// The sources of this machine.
TaskSources machineTaskSources();

// The same paths below `root`, without the journal and the service manager
// query; for fixtures.
TaskSources taskSourcesUnder(const std::string& root);

}  // namespace usorn
