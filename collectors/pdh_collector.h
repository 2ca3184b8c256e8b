#pragma once
// Executes the metric definitions of kind "pdh": every field names one
// performance counter by its path; the counters of a definition are read
// together several times at a fixed interval, each reading adding one sample
// to every field.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "collectors/collector.h"
#include "platform/perf_counters.h"

namespace usorn {

class PerfQuery;

class PDHCollector : public ICollector {
public:
    using Sleeper = std::function<void(int32_t milliseconds)>;

    PDHCollector();
    // Counters from env, waits through sleeper.
    PDHCollector(PerfEnvironment env, Sleeper sleeper);
    ~PDHCollector() override;

    std::unique_ptr<MetricTable> collect(const MetricDef& def) override;
    // "count" into sampleCount, "interval" into sampleInterval when present.
    void configure(const SettingsMap& settings) override;

    int32_t sampleCount = 0;     // readings per definition; 0 means 10
    int32_t sampleInterval = 0;  // milliseconds before each reading; 0 means 1000

private:
    void sampleWholeMachine(const MetricDef& def, const PerfQuery& query,
                            const std::vector<PerfCounterHandle>& handles, MetricTable& table) const;
    void samplePerInstance(const MetricDef& def, const PerfQuery& query,
                            const std::vector<PerfCounterHandle>& handles, MetricTable& table) const;

    PerfEnvironment env_;
    Sleeper sleeper_;
};

}  // namespace usorn
