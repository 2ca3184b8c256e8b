#pragma once
// Looks inside one running process: its threads (times, registers, call
// stacks), the blocks of its main heap and its loaded modules.
#include "collectors/collector.h"

namespace usorn {

class ProcessCollector : public ICollector {
public:
    // The target is the process id in decimal; the script chooses
    // "threadinfo", "heapinfo" or "modinfo".
    std::unique_ptr<MetricTable> collectFor(const MetricDef& def, const std::optional<std::string>& target) override;
    std::unique_ptr<MetricTable> collect(const MetricDef& def) override;

    std::unique_ptr<MetricTable> collectThreads(const MetricDef& def, int pid);
    std::unique_ptr<MetricTable> collectHeap(const MetricDef& def, int pid);
    std::unique_ptr<MetricTable> collectModules(const MetricDef& def, int pid);
};

// Whether a row of the "process" table still describes a running process:
// its "PID" names a process whose image name equals the row's key up to the
// first "#", ignoring ASCII case.
bool isSameProcess(const MetricRecord& record);

// "%016llx" of a value.
std::string hex16(uint64_t value);

// A duration in microseconds as "h:mm:ss.mmm".
std::string durationText(uint64_t micros);

}  // namespace usorn
