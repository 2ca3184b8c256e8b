#pragma once
// The monitoring data file "monData<date>.log": one per local calendar day in
// the monitoring directory, appended to by every poll of the service. The
// first line of a new file is the total physical memory in megabytes; then
// one block per recorded table: a header "<createTime> <id>" and one data line
// per record "<key>,<value>,<value>...". Lines end in CR LF; nothing is quoted.
#include <ctime>
#include <functional>
#include <string>

namespace usorn {

class CCheckService;
class MetricTable;

// "<dir>/monData<yyyy>-<mm>-<dd>.log" for the local date of the time.
std::string monitoringFilePath(const std::string& monitorDir, std::time_t now);

// The block of one table: its header and data lines, each ending in CR LF.
std::string monitoringBlock(const MetricTable& table);

// Appends the table's block to the file at path. When the file is new, the
// memory line goes first; while totalMemoryText is empty it is filled from
// lookup (the bare value; the line end is added here) before writing. False
// when the file cannot be opened or written: the block is then lost.
bool appendMonitoringBlock(const std::string& path, std::string& totalMemoryText, const MetricTable& table,
                           const std::function<std::string()>& totalMemoryLookup);

// The "TotalPhysicalMemory" value of the engine's "Win32_ComputerSystem"
// metric, collected now; empty when the definition, collector, table, record
// or field is missing.
std::string collectTotalPhysicalMemory(CCheckService& engine);

// The engine's operation: appends the table to today's monitoring data file
// in monitorDir, the memory line cached in engine.totalMemoryText.
bool appendMonitoringTable(CCheckService& engine, const std::string& monitorDir, const MetricTable& table,
                           std::time_t now = std::time(nullptr));

}  // namespace usorn
