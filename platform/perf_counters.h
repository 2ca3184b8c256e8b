#pragma once
// Performance counters of this machine, addressed by counter path
// ("\Object(instance)\Counter", "\Object\Counter"), read through a query:
// open a query, add counters, collect two or more times, read formatted
// values. Rate and time-fraction counters are computed from the difference
// between the last two collections, so the first collection is the reference
// reading. Values come from procfs and sysfs, whose roots can be pointed at a
// fixture tree.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace usorn {

// Status of a counter operation; 0 is success. The non-zero codes are the
// ones the counter library of the other platform answers in the same
// situations, so logs read alike on both.
using PerfStatus = uint32_t;
constexpr PerfStatus PerfOk = 0;
constexpr PerfStatus PerfNoInstance = 0x800007D1;       // instance not found
constexpr PerfStatus PerfMoreData = 0x800007D2;         // buffer too small
constexpr PerfStatus PerfNoData = 0x800007D5;           // nothing could be read
constexpr PerfStatus PerfNoObject = 0xC0000BB8;         // unknown object
constexpr PerfStatus PerfNoCounter = 0xC0000BB9;        // unknown counter of a known object
constexpr PerfStatus PerfInvalidHandle = 0xC0000BBC;    // counter handle not of this query
constexpr PerfStatus PerfInvalidArgument = 0xC0000BBD;  // e.g. one value of a wildcard counter
constexpr PerfStatus PerfBadCounterPath = 0xC0000BC0;   // path not of the form \Object(inst)\Counter
constexpr PerfStatus PerfInvalidData = 0xC0000BC6;      // no valid value yet (e.g. one reading of a rate)

// Where the counters are read from, and the clock they are timed with.
struct PerfEnvironment {
    std::string procRoot = "/proc";
    std::string sysRoot = "/sys";
    // Seconds on a monotonic clock; empty means the steady clock.
    std::function<double()> clock;
    long clockTicks = 0;  // units of the CPU times in procfs; 0 means the system's
    long pageSize = 0;    // bytes per page in procfs; 0 means the system's

    // The live machine.
    static PerfEnvironment live();
    double now() const;
    long ticksPerSecond() const;
    long bytesPerPage() const;
};

// One instance of an instance array: several items may share a name.
struct PerfItem {
    std::string name;
    double value = 0.0;
};

using PerfCounterHandle = size_t;

class PerfObject;

// A set of counters read together: every collection reads all of them at
// the same moment.
class PerfQuery {
public:
    explicit PerfQuery(PerfEnvironment env);
    ~PerfQuery();
    PerfQuery(const PerfQuery&) = delete;
    PerfQuery& operator=(const PerfQuery&) = delete;

    // Adds a counter by path. Unknown objects, counters and instances are
    // rejected here with their status; nothing is added then.
    PerfStatus addCounter(std::string_view path, PerfCounterHandle& handle);
    // Reads every counter of the query once.
    PerfStatus collect();
    // The counter's current value (one instance or a single-instance object).
    PerfStatus formattedValue(PerfCounterHandle handle, double& value) const;
    // Every instance the counter's path selects, in the object's order.
    PerfStatus formattedArray(PerfCounterHandle handle, std::vector<PerfItem>& items) const;

private:
    struct Counter;
    struct Source;
    PerfEnvironment env_;
    std::vector<std::unique_ptr<Source>> sources_;
    std::vector<Counter> counters_;
};

// Opens a query on the live data under env's roots. Fails with PerfNoData
// when the procfs root cannot be read.
PerfStatus openPerfQuery(const PerfEnvironment& env, std::unique_ptr<PerfQuery>& query);

// A counter path taken apart: "\Object(instance)\Counter".
struct PerfCounterPath {
    std::string object;
    std::string instance;  // empty when the path names none
    bool hasInstance = false;
    std::string counter;
};

bool parsePerfCounterPath(std::string_view path, PerfCounterPath& out);

}  // namespace usorn
