// \Memory\: sizes from /proc/meminfo, fault and paging rates from
// /proc/vmstat.
#include <string>

#include "platform/perf_object.h"
#include "platform/proc_text.h"

namespace usorn {

namespace {

// Indexes into each instance's raw vector, which is sized to ColumnCount; the counter specs below
// point at these indexes. Only Faults through HardPages depend on the wanted flags.
enum Column { Available, Committed, CommitLimit, Faults, MajorFaults, MinorFaults, HardPages, ColumnCount };

// A column past the end of `wanted` counts as not wanted, so an empty vector skips all the
// optional reading.
bool wants(const std::vector<bool>& wanted, int column) {
    return static_cast<size_t>(column) < wanted.size() && wanted[static_cast<size_t>(column)];
}

// Leaves base, unitsPerSecond, percent and complement at their defaults, which is right here
// because no Memory counter is a fraction or a percentage.
PerfCounterSpec spec(const char* name, PerfCounterKind kind, int column, double scale = 1.0) {
    PerfCounterSpec s;
    s.name = name;
    s.kind = kind;
    s.column = column;
    s.scale = scale;
    return s;
}

// "Name:   1234 kB" -> 1234 * 1024 (lines without a unit are plain numbers).
bool meminfoValue(std::string_view line, std::string_view key, double& out) {
    // The key must start the line and be followed at once by a colon. So "Cached" rejects
    // "SwapCached:" (the prefix differs) and rejects a longer "CachedX:" (no colon after the key).
    // On a match, "MemFree:   2048 kB" gives 2048 * 1024 = 2097152.
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != ':') return false;
    size_t pos = key.size() + 1;
    double v = static_cast<double>(scanNumber(line, pos));
    // "kB" is searched anywhere after the number, and any match multiplies the value by 1024.
    if (line.find("kB", pos) != std::string_view::npos) v *= 1024.0;
    out = v;
    return true;
}

// Has a single instance whose name and identity stay empty strings.
class MemoryObject : public PerfObject {
public:
    std::string_view name() const override { return "Memory"; }
    bool multiInstance() const override { return false; }
    const std::vector<PerfCounterSpec>& counters() const override {
        using K = PerfCounterKind;
        static const std::vector<PerfCounterSpec> specs = {
            spec("Available Bytes", K::Raw, Available),
            spec("Available KBytes", K::Raw, Available, 1.0 / 1024),
            spec("Available MBytes", K::Raw, Available, 1.0 / 1048576),
            spec("Committed Bytes", K::Raw, Committed),
            spec("Commit Limit", K::Raw, CommitLimit),
            spec("Page Faults/sec", K::Rate, Faults),
            spec("Pages/sec", K::Rate, HardPages),
            spec("Cache Faults/sec", K::Rate, MajorFaults),
            spec("Demand Zero Faults/sec", K::Rate, MinorFaults),
        };
        return specs;
    }

    bool read(const PerfEnvironment& env, const std::vector<bool>& wanted, PerfSnapshot& out) override {
        PerfInstance inst;
        inst.raw.assign(ColumnCount, 0.0);
        if (!readProcFile(procPath(env.procRoot, "meminfo"), text_)) return false;
        double memTotal = 0, memFree = 0, buffers = 0, cached = 0, swapTotal = 0, commitLimit = 0;
        bool haveAvailable = false;
        forEachLine(text_, [&](std::string_view line) {
            // Each line is offered to every key, but at most one can match because of the colon
            // check. MemAvailable is written straight into its column, and the flag remembers that
            // it was present.
            if (meminfoValue(line, "MemAvailable", inst.raw[Available])) haveAvailable = true;
            meminfoValue(line, "MemTotal", memTotal);
            meminfoValue(line, "MemFree", memFree);
            meminfoValue(line, "Buffers", buffers);
            meminfoValue(line, "Cached", cached);
            meminfoValue(line, "SwapTotal", swapTotal);
            meminfoValue(line, "CommitLimit", commitLimit);
            meminfoValue(line, "Committed_AS", inst.raw[Committed]);
        });
        if (!haveAvailable) inst.raw[Available] = memFree + buffers + cached;  // kernels before 3.14
        // The kernel enforces its CommitLimit only in strict overcommit mode
        // (2); otherwise the most that can be committed is RAM plus swap.
        std::string mode;
        // If the mode file is unreadable or empty, the mode counts as not strict, and the limit
        // falls back to RAM plus swap.
        bool strict = readProcFile(procPath(env.procRoot, "sys/vm/overcommit_memory"), mode) && !mode.empty() &&
                      mode[0] == '2';
        inst.raw[CommitLimit] = strict ? commitLimit : memTotal + swapTotal;

        // /proc/vmstat is read only when a fault or paging column is wanted; otherwise those
        // columns stay 0. A failed read here makes the whole read fail, and the meminfo values are
        // dropped with it.
        if (wants(wanted, Faults) || wants(wanted, MajorFaults) || wants(wanted, MinorFaults) ||
            wants(wanted, HardPages)) {
            // Reuses text_, since the meminfo contents were fully consumed above.
            if (!readProcFile(procPath(env.procRoot, "vmstat"), text_)) return false;
            double pgfault = 0, pgmajfault = 0, pswpout = 0;
            forEachLine(text_, [&](std::string_view line) {
                // The key runs up to the first blank, and the number is scanned from that blank.
                size_t blank = line.find(' ');
                if (blank == std::string_view::npos) return;
                std::string_view key = line.substr(0, blank);
                size_t pos = blank;
                double v = static_cast<double>(scanNumber(line, pos));
                if (key == "pgfault") pgfault = v;
                else if (key == "pgmajfault") pgmajfault = v;
                else if (key == "pswpout") pswpout = v;
            });
            inst.raw[Faults] = pgfault;
            inst.raw[MajorFaults] = pgmajfault;
            // Minor faults are all faults less major ones, e.g. pgfault 1000 and pgmajfault 30
            // give 970.
            inst.raw[MinorFaults] = pgfault - pgmajfault;
            // Pages/sec counts major faults plus pages swapped out, e.g. 30 + 12 = 42 per reading.
            inst.raw[HardPages] = pgmajfault + pswpout;
        }
        out.instances.push_back(std::move(inst));
        return true;
    }

private:
    std::string text_;
};

}  // namespace

std::unique_ptr<PerfObject> makeMemoryObject() { return std::make_unique<MemoryObject>(); }

}  // namespace usorn
