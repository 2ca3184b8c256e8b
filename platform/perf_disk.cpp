// \PhysicalDisk(*)\ and \LogicalDisk(*)\: I/O statistics of block devices
// from /proc/diskstats. Physical disks are the whole disks of /sys/block that
// sit on a device (no loop, RAM or device-mapper disks); logical disks are
// the mounted file systems on a block device, named by their mount point.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unordered_map>

#include "platform/perf_object.h"
#include "platform/proc_text.h"

namespace usorn {

namespace {

enum Column {
    Reads, Writes, Transfers, ReadBytes, WriteBytes, TotalBytes,
    ReadMs, WriteMs, InProgress, BusyMs, WeightedMs, ColumnCount
};

constexpr double kSectorBytes = 512.0;  // diskstats counts 512-byte sectors

PerfCounterSpec spec(const char* name, PerfCounterKind kind, int column, double scale = 1.0, bool percent = false,
                     bool complement = false) {
    PerfCounterSpec s;
    s.name = name;
    s.kind = kind;
    s.column = column;
    s.scale = scale;
    s.percent = percent;
    s.complement = complement;
    if (kind == PerfCounterKind::TimeFraction) s.unitsPerSecond = 1000.0;  // milliseconds
    return s;
}

const std::vector<PerfCounterSpec>& diskCounters() {
    using K = PerfCounterKind;
    static const std::vector<PerfCounterSpec> specs = {
        spec("% Disk Time", K::TimeFraction, WeightedMs, 100.0, true),
        spec("% Disk Read Time", K::TimeFraction, ReadMs, 100.0, true),
        spec("% Disk Write Time", K::TimeFraction, WriteMs, 100.0, true),
        spec("% Idle Time", K::TimeFraction, BusyMs, 100.0, true, true),
        spec("Avg. Disk Queue Length", K::TimeFraction, WeightedMs),
        spec("Avg. Disk Read Queue Length", K::TimeFraction, ReadMs),
        spec("Avg. Disk Write Queue Length", K::TimeFraction, WriteMs),
        spec("Current Disk Queue Length", K::Raw, InProgress),
        spec("Disk Read Bytes/sec", K::Rate, ReadBytes),
        spec("Disk Write Bytes/sec", K::Rate, WriteBytes),
        spec("Disk Bytes/sec", K::Rate, TotalBytes),
        spec("Disk Reads/sec", K::Rate, Reads),
        spec("Disk Writes/sec", K::Rate, Writes),
        spec("Disk Transfers/sec", K::Rate, Transfers),
    };
    return specs;
}

struct DiskLine {
    std::string name;
    std::vector<double> raw;
};

// Device number "major:minor" -> statistics.
bool readDiskStats(const PerfEnvironment& env, std::string& text, std::unordered_map<std::string, DiskLine>& out) {
    if (!readProcFile(procPath(env.procRoot, "diskstats"), text)) return false;
    forEachLine(text, [&](std::string_view line) {
        std::vector<std::string_view> f = splitFields(line);
        if (f.size() < 14) return;
        auto num = [&](size_t i) {
            size_t pos = 0;
            return static_cast<double>(scanNumber(f[i], pos));
        };
        // f[3..13]: reads, merged, sectors read, ms reading, writes, merged,
        // sectors written, ms writing, in progress, ms busy, weighted ms.
        DiskLine d;
        d.name = std::string(f[2]);
        d.raw.assign(ColumnCount, 0.0);
        d.raw[Reads] = num(3);
        d.raw[ReadBytes] = num(5) * kSectorBytes;
        d.raw[ReadMs] = num(6);
        d.raw[Writes] = num(7);
        d.raw[WriteBytes] = num(9) * kSectorBytes;
        d.raw[WriteMs] = num(10);
        d.raw[InProgress] = num(11);
        d.raw[BusyMs] = num(12);
        d.raw[WeightedMs] = num(13);
        d.raw[Transfers] = d.raw[Reads] + d.raw[Writes];
        d.raw[TotalBytes] = d.raw[ReadBytes] + d.raw[WriteBytes];
        out[std::string(f[0]) + ":" + std::string(f[1])] = std::move(d);
    });
    return true;
}

// The sum over all instances; the busy time is averaged, so "% Idle Time" of
// the total is the mean idle share of the disks.
PerfInstance totalOf(const std::vector<PerfInstance>& instances) {
    PerfInstance total;
    total.name = std::string(kPerfTotalInstance);
    total.identity = total.name;
    total.raw.assign(ColumnCount, 0.0);
    for (const PerfInstance& inst : instances)
        for (size_t c = 0; c < ColumnCount; ++c) total.raw[c] += inst.raw[c];
    if (!instances.empty()) total.raw[BusyMs] /= static_cast<double>(instances.size());
    return total;
}

class PhysicalDiskObject : public PerfObject {
public:
    std::string_view name() const override { return "PhysicalDisk"; }
    bool multiInstance() const override { return true; }
    const std::vector<PerfCounterSpec>& counters() const override { return diskCounters(); }

    bool read(const PerfEnvironment& env, const std::vector<bool>&, PerfSnapshot& out) override {
        std::unordered_map<std::string, DiskLine> stats;
        if (!readDiskStats(env, text_, stats)) return false;
        std::unordered_map<std::string, const DiskLine*> byName;
        for (const auto& [dev, line] : stats) byName[line.name] = &line;

        std::string blockDir = procPath(env.sysRoot, "block");
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(blockDir.c_str())) {
            while (dirent* e = ::readdir(dir)) {
                std::string entry = e->d_name;
                if (entry == "." || entry == "..") continue;
                struct stat st {};
                if (::stat((blockDir + "/" + entry + "/device").c_str(), &st) != 0) continue;
                for (char& c : entry)
                    if (c == '!') c = '/';  // sysfs spells "/" in device names as "!"
                names.push_back(entry);
            }
            ::closedir(dir);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) {
            auto it = byName.find(n);
            if (it == byName.end()) continue;
            out.instances.push_back(PerfInstance{n, n, it->second->raw});
        }
        out.instances.push_back(totalOf(out.instances));
        return true;
    }

private:
    std::string text_;
};

// "\040" and the other octal escapes of the mount table.
std::string unescapeMountField(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        auto octal = [&](size_t k) { return s[k] >= '0' && s[k] <= '7'; };
        if (s[i] == '\\' && i + 3 < s.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The kernel name of the device a mount source such as "/dev/mapper/x"
// stands for ("dm-0"), or the source's last component.
std::string sourceDeviceName(std::string_view source) {
    std::string s(source);
    if (s.rfind("/dev/", 0) != 0) return {};
    char resolved[PATH_MAX];
    if (::realpath(s.c_str(), resolved)) s = resolved;
    size_t slash = s.rfind('/');
    return s.substr(slash + 1);
}

class LogicalDiskObject : public PerfObject {
public:
    std::string_view name() const override { return "LogicalDisk"; }
    bool multiInstance() const override { return true; }
    const std::vector<PerfCounterSpec>& counters() const override { return diskCounters(); }

    bool read(const PerfEnvironment& env, const std::vector<bool>&, PerfSnapshot& out) override {
        std::unordered_map<std::string, DiskLine> stats;
        if (!readDiskStats(env, text_, stats)) return false;
        if (!readProcFile(procPath(env.procRoot, "self/mountinfo"), mounts_)) return false;

        struct Mount {
            std::string point;
            std::string device;  // "major:minor" of the statistics
            bool wholeFs = false;
        };
        std::vector<Mount> found;
        forEachLine(mounts_, [&](std::string_view line) {
            std::vector<std::string_view> f = splitFields(line);
            size_t dash = 6;
            while (dash < f.size() && f[dash] != "-") ++dash;
            if (f.size() < 5 || dash + 2 >= f.size()) return;
            if (f[dash + 1] == "squashfs") return;  // read-only package images are no disks
            Mount m;
            m.point = unescapeMountField(f[4]);
            m.wholeFs = f[3] == "/";
            std::string dev(f[2]);
            if (stats.count(dev) == 0) {
                // File systems such as btrfs report an anonymous device
                // number; their source names the block device.
                std::string name = sourceDeviceName(unescapeMountField(f[dash + 2]));
                dev.clear();
                for (const auto& [d, line] : stats)
                    if (!name.empty() && line.name == name) dev = d;
                if (dev.empty()) return;  // not on a block device
            }
            m.device = dev;
            // A later mount on the same point hides the earlier one.
            for (auto it = found.begin(); it != found.end(); ++it) {
                if (it->point == m.point) {
                    found.erase(it);
                    break;
                }
            }
            found.push_back(std::move(m));
        });
        // One instance per device: its mount of the whole file system (the
        // first one), else its first mount, so bind mounts are not counted twice.
        for (const Mount& m : found) {
            bool taken = false;
            for (const PerfInstance& inst : out.instances) taken = taken || inst.identity == m.device;
            if (taken) continue;
            const Mount* chosen = &m;
            if (!m.wholeFs)
                for (const Mount& other : found)
                    if (other.device == m.device && other.wholeFs) {
                        chosen = &other;
                        break;
                    }
            out.instances.push_back(PerfInstance{chosen->point, chosen->device, stats[chosen->device].raw});
        }
        out.instances.push_back(totalOf(out.instances));
        return true;
    }

private:
    std::string text_;
    std::string mounts_;
};

}  // namespace

std::unique_ptr<PerfObject> makePhysicalDiskObject() { return std::make_unique<PhysicalDiskObject>(); }
std::unique_ptr<PerfObject> makeLogicalDiskObject() { return std::make_unique<LogicalDiskObject>(); }

}  // namespace usorn
