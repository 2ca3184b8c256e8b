#pragma once
// What log analysis finds: the noteworthy entries of one log source in the
// order the analyzers appended them, and a summary per entry key.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace usorn {

// One noteworthy line (web server log) or record (application log).
struct LogEntry {
    std::string file;  // path of the log file, as given to analyze
    std::string key;   // grouping key
    std::string time;
    std::string kind;  // e.g. "ERR:404", "SLOW"
    std::string text;
    int32_t value = 0;  // e.g. the request duration in milliseconds
};

// The summary of the entries sharing one key.
struct LogGroup {
    std::string key;
    int32_t count = 0;
    int32_t average = 0;  // truncated mean of the entries' values
    int32_t maximum = 0;  // largest value; never below 0
    std::string firstTime;  // time of the group's first entry, in entry order
    std::string lastTime;   // time of its last entry
    const LogEntry* sample = nullptr;  // the group's first entry; not owned
};

class LogResult {
public:
    std::vector<std::unique_ptr<LogEntry>> entries;
    std::map<std::string, std::unique_ptr<LogGroup>> groups;

    // Rebuilds groups from entries; summarising twice gives the same groups.
    void summarize();
    // Destroys entries and groups.
    void clear();
};

// Log results of an inspection by source key ("IISLog" or a directory path).
using LogResults = std::map<std::string, std::unique_ptr<LogResult>>;

}  // namespace usorn
