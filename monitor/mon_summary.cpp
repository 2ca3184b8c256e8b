/*
 * Turns loaded monitoring data into the values and text the viewer shows. pdhSample splits a
 * TotalPDH data line on commas and reads fixed columns. monitoringSummary prints the total memory,
 * then one row per TotalPDH item and one per netstat item, each in file order.
 */
#include "monitor/mon_summary.h"

#include <cstdio>
#include <cstdlib>

namespace usorn {

namespace {

std::vector<std::string> splitComma(const std::string& line) {
    std::vector<std::string> values;
    size_t pos = 0;
    while (true) {
        size_t end = line.find(',', pos);
        // Every comma starts a new value, so empty fields keep their place and the column numbers
        // stay fixed: "a,,b" gives three values.
        values.push_back(line.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return values;
}

// Text that is not a number reads as 0, because strtod's end pointer is not checked.
double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

}  // namespace

std::optional<PdhSample> pdhSample(const TotalPDHDataItem& item, double totalMemory) {
    std::vector<std::string> v = splitComma(item.line);
    if (v.size() < 25) return std::nullopt;
    PdhSample sample;
    sample.time = item.sampleTime;
    sample.processor = number(v[1]);
    // Memory in use is derived from two values: with totalMemory 8192 and column 5 holding 2048,
    // the sample shows 6144.
    sample.memoryInUse = totalMemory - number(v[5]);
    sample.disk = number(v[23]);
    sample.segments = number(v[24]);
    return sample;
}

std::string monitoringSummary(const CMonData& data) {
    std::string out;
    char line[256];
    std::snprintf(line, sizeof line, "Total memory: %.2f MB\n", data.totalMemory);
    out += line;
    out += "time      CPU(%)   Mem(M)      I/O(Kb/s)   segment/s\n";
    for (const auto& item : data.pdhItems) {
        const auto* pdh = dynamic_cast<const TotalPDHDataItem*>(item.get());
        if (!pdh) continue;
        std::optional<PdhSample> s = pdhSample(*pdh, data.totalMemory);
        if (!s) {
            // A line with too few values still gets a row, so every sample time appears.
            std::snprintf(line, sizeof line, "%-9s (incomplete sample)\n", pdh->sampleTime.c_str());
        } else {
            std::snprintf(line, sizeof line, "%-9s %-8.2f %-11.2f %-11.2f %.2f\n", s->time.c_str(), s->processor,
                          s->memoryInUse, s->disk, s->segments);
        }
        out += line;
    }
    out += "time      connections\n";
    for (const auto& item : data.netstatItems) {
        const auto* netstat = dynamic_cast<const NetstatDataItem*>(item.get());
        if (!netstat) continue;
        std::snprintf(line, sizeof line, "%-9s %d\n", netstat->sampleTime.c_str(), netstat->connections);
        out += line;
    }
    return out;
}

}  // namespace usorn
