#pragma once
// What the monitoring viewer draws from a data file, as plain values: per
// "TotalPDH" sample the processor use, memory in use, disk throughput and TCP
// segments; per "netstat" sample the connection count.
#include <optional>
#include <string>
#include <vector>

#include "monitor/mon_data.h"

namespace usorn {

struct PdhSample {
    std::string time;
    double processor = 0;    // CPUUsage, percent
    double memoryInUse = 0;  // total memory minus MEMFree, megabytes
    double disk = 0;         // DiskRateA, kilobytes per second
    double segments = 0;     // TCPSegmentsPS, per second
};

// The sample of one "TotalPDH" data line; none when the line has fewer than
// 25 comma-separated values.
std::optional<PdhSample> pdhSample(const TotalPDHDataItem& item, double totalMemory);

// The text `usorn mon` prints.
std::string monitoringSummary(const CMonData& data);

}  // namespace usorn
