#pragma once
// One counter object (processor, memory, disks, ...): which counters it has,
// how each is computed from raw columns, and how to read the raw columns of
// every instance at one moment.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/perf_counters.h"

namespace usorn {

enum class PerfCounterKind {
    Raw,           // the column's current value
    Rate,          // column delta per second
    Fraction,      // column delta divided by the delta of column `base`
    TimeFraction,  // column delta divided by elapsed seconds * unitsPerSecond
    None,          // no source on this system: always 0
};

struct PerfCounterSpec {
    std::string name;
    PerfCounterKind kind = PerfCounterKind::Raw;
    int column = 0;
    int base = -1;
    double unitsPerSecond = 1.0;
    double scale = 1.0;
    bool complement = false;  // 100 minus the value
    bool percent = false;     // capped to 0..100, as formatted percentages are
};

struct PerfInstance {
    std::string name;      // as shown; several instances may share it
    std::string identity;  // unique; finds the instance again in the next reading
    std::vector<double> raw;
};

struct PerfSnapshot {
    double time = 0.0;
    std::vector<PerfInstance> instances;
};

class PerfObject {
public:
    virtual ~PerfObject() = default;
    virtual std::string_view name() const = 0;
    // False for objects with exactly one unnamed instance (Memory, TCPv4).
    virtual bool multiInstance() const = 0;
    virtual const std::vector<PerfCounterSpec>& counters() const = 0;
    // Reads the raw columns of every instance. `wanted` has one flag per
    // column; a reader may leave unwanted columns at 0 to save work.
    // Returns false when the object's source cannot be read at all.
    virtual bool read(const PerfEnvironment& env, const std::vector<bool>& wanted, PerfSnapshot& out) = 0;
};

// The object of that name (compared without case), or null.
std::unique_ptr<PerfObject> makePerfObject(std::string_view name);

std::unique_ptr<PerfObject> makeProcessorObject();
std::unique_ptr<PerfObject> makeMemoryObject();
std::unique_ptr<PerfObject> makePhysicalDiskObject();
std::unique_ptr<PerfObject> makeLogicalDiskObject();
std::unique_ptr<PerfObject> makeTcpObject();
std::unique_ptr<PerfObject> makeProcessObject();
std::unique_ptr<PerfObject> makeNetworkInterfaceObject();

// The instance name of an object's sum over all instances.
inline constexpr std::string_view kPerfTotalInstance = "_Total";

bool equalsNoCase(std::string_view a, std::string_view b);

}  // namespace usorn
