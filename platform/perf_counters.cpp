/*
 * Implements the counter query behind the header. addCounter parses the path, finds or creates one
 * Source per object name through makePerfObject, resolves the counter spec and instance selection,
 * and marks the raw columns that spec needs. collect reads every Source's wanted columns into a
 * new snapshot, shifts the last one to previous and indexes it by instance identity. The formatted
 * reads pair each current instance with its previous self by that identity and derive values from
 * the spec's kind. PerfEnvironment supplies the clock, tick rate and page size, falling back to
 * the system's.
 */
#include "platform/perf_counters.h"

#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "platform/perf_object.h"

namespace usorn {

// ------------------------------------------------------------ environment

PerfEnvironment PerfEnvironment::live() { return PerfEnvironment{}; }

// An injected clock wins; otherwise steady-clock seconds, whose epoch is arbitrary, so only
// differences between two readings mean anything.
double PerfEnvironment::now() const {
    if (clock) return clock();
    auto t = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(t).count();
}

long PerfEnvironment::ticksPerSecond() const {
    if (clockTicks > 0) return clockTicks;
    // sysconf is asked once per process and cached; a failed or nonpositive answer falls back to
    // 100 ticks per second.
    static const long ticks = [] {
        long t = ::sysconf(_SC_CLK_TCK);
        return t > 0 ? t : 100L;
    }();
    return ticks;
}

long PerfEnvironment::bytesPerPage() const {
    if (pageSize > 0) return pageSize;
    // Cached like the tick rate, falling back to 4096 bytes when sysconf gives no positive answer.
    static const long size = [] {
        long s = ::sysconf(_SC_PAGESIZE);
        return s > 0 ? s : 4096L;
    }();
    return size;
}

// ------------------------------------------------------------------- paths

bool equalsNoCase(std::string_view a, std::string_view b) {
    // Only ASCII A to Z are folded, so any other byte must match exactly; strings of different
    // length never match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool parsePerfCounterPath(std::string_view path, PerfCounterPath& out) {
    // "\Object\Counter" or "\Object(instance)\Counter"; counter names hold
    // no backslash, instance names may hold parentheses.
    if (path.size() < 4 || path[0] != '\\' || path[1] == '\\') return false;
    // For "\Processor(x)\% Time" the counter is "% Time" and the object part "Processor(x)"; last
    // == 0 means no second backslash, a trailing backslash leaves an empty counter.
    size_t last = path.rfind('\\');
    if (last == 0 || last + 1 >= path.size()) return false;
    std::string_view objectPart = path.substr(1, last - 1);
    out = PerfCounterPath{};
    out.counter = std::string(path.substr(last + 1));
    // The first '(' ends the object and the part must end in ')', so "Process(a(b))" gives
    // instance "a(b)"; "()" leaves an empty instance and is rejected.
    size_t open = objectPart.find('(');
    if (open == std::string_view::npos) {
        if (objectPart.find(')') != std::string_view::npos) return false;
        out.object = std::string(objectPart);
    } else {
        if (objectPart.back() != ')' || open == 0) return false;
        out.object = std::string(objectPart.substr(0, open));
        out.instance = std::string(objectPart.substr(open + 1, objectPart.size() - open - 2));
        out.hasInstance = true;
        if (out.instance.empty()) return false;
    }
    // A backslash before any '(' lands in the object, e.g. "\A\B\C" gives "A\B", which is
    // rejected.
    if (out.object.empty() || out.object.find('\\') != std::string::npos) return false;
    return true;
}

// ------------------------------------------------------------------- query

namespace {

// Single for objects without instances, All for "*", Total for occurrence 0 of the total instance
// name, Named for every other instance.
enum class Selection { Single, All, Total, Named };

// "name#2" addresses the third instance of that name.
void splitOccurrence(const std::string& instance, std::string& name, size_t& occurrence) {
    name = instance;
    occurrence = 0;
    size_t hash = instance.rfind('#');
    if (hash == std::string::npos || hash + 1 >= instance.size()) return;
    std::string_view digits = std::string_view(instance).substr(hash + 1);
    // For "svchost#2" the name becomes "svchost" and occurrence 2; "a#", "a#x" or ten or more
    // digits keep the whole string as name with occurrence 0. Nine digits keep n below 10^9.
    if (digits.size() > 9) return;  // no name has that many instances
    size_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return;
        n = n * 10 + static_cast<size_t>(c - '0');
    }
    name = instance.substr(0, hash);
    occurrence = n;
}

}  // namespace

// wanted flags the raw columns to read; readings counts successful collections of this source
// only.
struct PerfQuery::Source {
    std::unique_ptr<PerfObject> object;
    std::vector<bool> wanted;
    PerfSnapshot previous;
    PerfSnapshot current;
    int readings = 0;
    // identity -> index in previous.instances
    std::unordered_map<std::string, size_t> previousIndex;
};

// Indexes into sources_ and the object's counters(); instanceName and occurrence are used by Total
// and Named.
struct PerfQuery::Counter {
    size_t source = 0;
    size_t spec = 0;
    Selection selection = Selection::Single;
    std::string instanceName;
    size_t occurrence = 0;
};

PerfQuery::PerfQuery(PerfEnvironment env) : env_(std::move(env)) {}
PerfQuery::~PerfQuery() = default;

PerfStatus openPerfQuery(const PerfEnvironment& env, std::unique_ptr<PerfQuery>& query) {
    struct stat st {};
    // Only checks that procRoot is a directory (stat follows links); query is left untouched on
    // failure.
    if (::stat(env.procRoot.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return PerfNoData;
    query = std::make_unique<PerfQuery>(env);
    return PerfOk;
}

namespace {

// occurrence counts case-insensitive name matches in snapshot order, so occurrence 1 returns the
// second instance with that name.
const PerfInstance* findInstance(const PerfSnapshot& snap, const std::string& name, size_t occurrence) {
    size_t seen = 0;
    for (const PerfInstance& inst : snap.instances) {
        if (!equalsNoCase(inst.name, name)) continue;
        if (seen++ == occurrence) return &inst;
    }
    return nullptr;
}

}  // namespace

PerfStatus PerfQuery::addCounter(std::string_view path, PerfCounterHandle& handle) {
    PerfCounterPath parsed;
    if (!parsePerfCounterPath(path, parsed)) return PerfBadCounterPath;

    // Object names match case-insensitively, so counters of "processor" and "Processor" share one
    // Source and one read per collection.
    size_t sourceIndex = sources_.size();
    for (size_t i = 0; i < sources_.size(); ++i) {
        if (equalsNoCase(sources_[i]->object->name(), parsed.object)) {
            sourceIndex = i;
            break;
        }
    }
    std::unique_ptr<Source> fresh;
    Source* source = nullptr;
    // A new Source waits in fresh and is pushed only after every check passes, so a rejected path
    // leaves sources_ unchanged; sourceIndex already equals the slot it will take.
    if (sourceIndex == sources_.size()) {
        std::unique_ptr<PerfObject> object = makePerfObject(parsed.object);
        if (!object) return PerfNoObject;
        fresh = std::make_unique<Source>();
        fresh->object = std::move(object);
        source = fresh.get();
    } else {
        source = sources_[sourceIndex].get();
    }

    const std::vector<PerfCounterSpec>& specs = source->object->counters();
    size_t specIndex = specs.size();
    for (size_t i = 0; i < specs.size(); ++i) {
        if (equalsNoCase(specs[i].name, parsed.counter)) {
            specIndex = i;
            break;
        }
    }
    if (specIndex == specs.size()) return PerfNoCounter;

    Counter counter;
    counter.source = sourceIndex;
    counter.spec = specIndex;
    if (!source->object->multiInstance()) {
        if (parsed.hasInstance) return PerfNoInstance;
        counter.selection = Selection::Single;
    } else if (!parsed.hasInstance) {
        return PerfNoInstance;
    } else if (parsed.instance == "*") {
        counter.selection = Selection::All;
    } else {
        splitOccurrence(parsed.instance, counter.instanceName, counter.occurrence);
        counter.selection = equalsNoCase(counter.instanceName, kPerfTotalInstance) && counter.occurrence == 0
                                ? Selection::Total
                                : Selection::Named;
        // The instance must exist now, as it does for the platform's library.
        PerfSnapshot probe;
        std::vector<bool> none(source->wanted.size(), false);
        // The probe reads no wanted columns; a failed read rejects the counter just like an absent
        // instance.
        if (!source->object->read(env_, none, probe)) return PerfNoInstance;
        if (!findInstance(probe, counter.instanceName, counter.occurrence)) return PerfNoInstance;
    }

    const PerfCounterSpec& spec = specs[specIndex];
    // Column 3 with base -1 needs 4 flags. wanted only grows and flags are only set, so columns
    // wanted by earlier counters stay wanted.
    size_t columns = static_cast<size_t>(std::max(spec.column, spec.base) + 1);
    if (fresh) sources_.push_back(std::move(fresh));
    Source& s = *sources_[sourceIndex];
    if (s.wanted.size() < columns) s.wanted.resize(columns, false);
    // A None counter marks no column and still gets a handle.
    if (spec.kind != PerfCounterKind::None) {
        s.wanted[static_cast<size_t>(spec.column)] = true;
        if (spec.base >= 0) s.wanted[static_cast<size_t>(spec.base)] = true;
    }
    counters_.push_back(counter);
    // The handle is the index in counters_, which is never shrunk here.
    handle = counters_.size() - 1;
    return PerfOk;
}

PerfStatus PerfQuery::collect() {
    if (counters_.empty()) return PerfNoData;
    PerfStatus status = PerfOk;
    for (auto& source : sources_) {
        PerfSnapshot next;
        // Stamped before the read. A source whose read fails keeps both snapshots and its reading
        // count while the others advance; the status then reports PerfNoData.
        next.time = env_.now();
        if (!source->object->read(env_, source->wanted, next)) {
            status = PerfNoData;
            continue;
        }
        source->previous = std::move(source->current);
        source->current = std::move(next);
        source->previousIndex.clear();
        // emplace keeps the first index when two instances share an identity.
        for (size_t i = 0; i < source->previous.instances.size(); ++i)
            source->previousIndex.emplace(source->previous.instances[i].identity, i);
        ++source->readings;
    }
    return status;
}

namespace {

double columnOf(const PerfInstance& inst, int column) {
    size_t c = static_cast<size_t>(column);
    // A column beyond the instance's raw values reads 0.
    return c < inst.raw.size() ? inst.raw[c] : 0.0;
}

// A counter's value for one instance; `before` is the same instance in the
// previous reading, null when it did not exist then.
double computeValue(const PerfCounterSpec& spec, const PerfInstance& now, const PerfInstance* before,
                    double elapsed) {
    double v = 0.0;
    // Rate: 1000 to 1500 over 2 s gives 250. Fraction: the column's delta over the base's, 30 of
    // 120 gives 0.25. TimeFraction: 50 ticks in 1 s at 100 units per second gives 0.5. Without a
    // previous instance the delta kinds read 0.
    switch (spec.kind) {
        case PerfCounterKind::None:
            return 0.0;
        case PerfCounterKind::Raw:
            v = columnOf(now, spec.column);
            break;
        case PerfCounterKind::Rate:
            if (before && elapsed > 0) v = (columnOf(now, spec.column) - columnOf(*before, spec.column)) / elapsed;
            break;
        case PerfCounterKind::Fraction:
            if (before) {
                double den = columnOf(now, spec.base) - columnOf(*before, spec.base);
                if (den > 0) v = (columnOf(now, spec.column) - columnOf(*before, spec.column)) / den;
            }
            break;
        case PerfCounterKind::TimeFraction:
            if (before && elapsed > 0)
                v = (columnOf(now, spec.column) - columnOf(*before, spec.column)) / (elapsed * spec.unitsPerSecond);
            break;
    }
    // A counter that went backwards (reset, wrap) reads 0, never negative.
    if (spec.kind != PerfCounterKind::Raw && v < 0) v = 0.0;
    // Scale comes after the clamp at zero: a fraction 0.3 scaled by 100 is 30, complemented 70;
    // percent then clamps to 0..100. A negative Raw value stays negative unless percent.
    v *= spec.scale;
    if (spec.complement) v = 100.0 - v;
    if (spec.percent) v = std::clamp(v, 0.0, 100.0);
    return v;
}

// Raw reads one snapshot and None reads nothing, so only the delta kinds wait for a second
// collection.
bool needsTwoReadings(const PerfCounterSpec& spec) {
    return spec.kind != PerfCounterKind::Raw && spec.kind != PerfCounterKind::None;
}

}  // namespace

PerfStatus PerfQuery::formattedValue(PerfCounterHandle handle, double& value) const {
    if (handle >= counters_.size()) return PerfInvalidHandle;
    const Counter& c = counters_[handle];
    const Source& s = *sources_[c.source];
    const PerfCounterSpec& spec = s.object->counters()[c.spec];
    // A wildcard counter has no single value; it is read only through formattedArray.
    if (c.selection == Selection::All) return PerfInvalidArgument;
    if (s.readings == 0 || (needsTwoReadings(spec) && s.readings < 2)) return PerfInvalidData;

    const PerfInstance* inst = nullptr;
    // A single-instance object is read from the snapshot's first instance; an empty snapshot
    // answers PerfNoInstance.
    if (c.selection == Selection::Single)
        inst = s.current.instances.empty() ? nullptr : &s.current.instances.front();
    else
        inst = findInstance(s.current, c.instanceName, c.occurrence);
    if (!inst) return PerfNoInstance;
    // Matching by identity, not name: an instance new since the previous reading gets a null
    // before.
    auto it = s.previousIndex.find(inst->identity);
    const PerfInstance* before = it == s.previousIndex.end() ? nullptr : &s.previous.instances[it->second];
    value = computeValue(spec, *inst, before, s.current.time - s.previous.time);
    return PerfOk;
}

PerfStatus PerfQuery::formattedArray(PerfCounterHandle handle, std::vector<PerfItem>& items) const {
    items.clear();
    if (handle >= counters_.size()) return PerfInvalidHandle;
    const Counter& c = counters_[handle];
    const Source& s = *sources_[c.source];
    const PerfCounterSpec& spec = s.object->counters()[c.spec];
    if (s.readings == 0 || (needsTwoReadings(spec) && s.readings < 2)) return PerfInvalidData;
    double elapsed = s.current.time - s.previous.time;

    auto add = [&](const PerfInstance& inst) {
        auto it = s.previousIndex.find(inst.identity);
        const PerfInstance* before = it == s.previousIndex.end() ? nullptr : &s.previous.instances[it->second];
        items.push_back(PerfItem{inst.name, computeValue(spec, inst, before, elapsed)});
    };
    // Single and All list every instance of the current snapshot; Total and Named give at most one
    // item.
    switch (c.selection) {
        case Selection::Single:
        case Selection::All:
            items.reserve(s.current.instances.size());
            for (const PerfInstance& inst : s.current.instances) add(inst);
            break;
        case Selection::Total:
        case Selection::Named:
            if (const PerfInstance* inst = findInstance(s.current, c.instanceName, c.occurrence)) add(*inst);
            break;
    }
    // An empty list, even one of a wildcard with no instances now, answers PerfNoInstance.
    return items.empty() ? PerfNoInstance : PerfOk;
}

// ---------------------------------------------------------------- objects

std::unique_ptr<PerfObject> makePerfObject(std::string_view name) {
    using Maker = std::unique_ptr<PerfObject> (*)();
    // Names match case-insensitively; an unknown object yields null, which addCounter answers with
    // PerfNoObject.
    static const std::pair<std::string_view, Maker> makers[] = {
        {"Processor", makeProcessorObject},
        {"Memory", makeMemoryObject},
        {"PhysicalDisk", makePhysicalDiskObject},
        {"LogicalDisk", makeLogicalDiskObject},
        {"TCPv4", makeTcpObject},
        {"Process", makeProcessObject},
        {"Network Interface", makeNetworkInterfaceObject},
    };
    for (const auto& [objectName, maker] : makers)
        if (equalsNoCase(objectName, name)) return maker();
    return nullptr;
}

}  // namespace usorn
