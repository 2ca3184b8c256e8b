#pragma once
// The database server's error log condensed: error lines sharing their
// first 30 bytes form one group.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace usorn {

class MetricRecord;
class MetricTable;

struct DbLogGroup {
    std::string key;   // the first 30 bytes of the line's text
    int32_t count = 0;
    std::string kind;  // "错误", "failed" or "error"
    std::string code;  // the error number, possibly empty
    std::string firstTime;  // LogDate of the group's first record
    std::string lastTime;   // that of its last record
    const MetricRecord* sample = nullptr;  // the first record; not owned
};

struct DbLogReport {
    int32_t total = 0;  // classified lines
    std::map<std::string, std::unique_ptr<DbLogGroup>> groups;

    void clear();
};

// The class of an error log line: {"错误", number} (the number when one
// follows), {"failed"}, {"error"}, or empty when it is no error line.
std::vector<std::string> classifyErrorLine(std::string_view text);

// Adds the error lines of the error log table ("SQLServerErrorLog"), in key
// order, to the report.
void buildDbLogReport(DbLogReport& report, const MetricTable& table);

}  // namespace usorn
