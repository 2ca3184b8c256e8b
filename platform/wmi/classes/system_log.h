#pragma once
// Entries of the system log: the systemd journal when there is one,
// otherwise the syslog text files.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/wmi/system_source.h"

namespace usorn {

struct SystemLogEvent {
    int64_t time = 0;  // seconds since the epoch
    int micros = 0;
    int priority = 6;   // syslog severity 0 (emerg) .. 7 (debug)
    int facility = -1;  // syslog facility, -1 when unknown
    std::string source;  // syslog identifier / program
    std::string message;
    bool systemOrigin = false;  // kernel or a system service, not a user's program
    std::optional<std::string> unit, pid, executable;
};

// Hands the events at or after `since` (seconds) to fn, newest first.
// False when there is no journal to read.
bool readJournalEvents(const SystemSource& source, int64_t since,
                       const std::function<void(SystemLogEvent&&)>& fn);

// The same from /var/log/syslog (or /var/log/messages) and its first
// rotation. Text files carry no priority: it is judged from the words of
// the message (see the documentation).
void readSyslogEvents(const SystemSource& source, int64_t since, const std::function<void(SystemLogEvent&&)>& fn);

// One syslog line ("2026-12-13T08:17:40.123456+00:00 host tag[pid]: text"
// or "Dec 13 08:17:40 host tag[pid]: text"); none when it is neither. The
// classic form has no year: the one that does not lie in the future is taken.
std::optional<SystemLogEvent> parseSyslogLine(const std::string& line, std::time_t now);

// The severity a message without one is given: error words 3, warning words 4, else 6.
int judgedPriority(const std::string& message);

}  // namespace usorn
