// \Process(*)\: one instance per process of /proc, named by its image name
// (processes sharing a name are separate instances of that name), plus the
// sum "_Total". A process that ends while it is read, or whose files need
// privileges, drops out or reads 0 for those counters.
#include <algorithm>
#include <dirent.h>
#include <string>

#include "platform/perf_object.h"
#include "platform/proc_text.h"

namespace usorn {

namespace {

enum Column {
    Pid, ParentPid, CpuSeconds, UserSeconds, KernelSeconds, WorkingSet, Virtual, Threads, Handles,
    Faults, IoRead, IoWrite, IoTotal, ColumnCount
};

bool wants(const std::vector<bool>& wanted, int column) {
    return static_cast<size_t>(column) < wanted.size() && wanted[static_cast<size_t>(column)];
}

PerfCounterSpec spec(const char* name, PerfCounterKind kind, int column, double scale = 1.0, bool percent = false) {
    PerfCounterSpec s;
    s.name = name;
    s.kind = kind;
    s.column = column;
    s.scale = scale;
    s.percent = percent;
    return s;
}

// The kernel keeps at most 15 bytes of the name; a longer one is taken from
// the program path of the command line when that begins with the short name.
constexpr size_t kCommLength = 15;

class ProcessObject : public PerfObject {
public:
    std::string_view name() const override { return "Process"; }
    bool multiInstance() const override { return true; }
    const std::vector<PerfCounterSpec>& counters() const override {
        using K = PerfCounterKind;
        static const std::vector<PerfCounterSpec> specs = {
            spec("ID Process", K::Raw, Pid),
            spec("Creating Process ID", K::Raw, ParentPid),
            spec("% Processor Time", K::TimeFraction, CpuSeconds, 100.0, true),
            spec("% User Time", K::TimeFraction, UserSeconds, 100.0, true),
            spec("% Privileged Time", K::TimeFraction, KernelSeconds, 100.0, true),
            spec("Working Set", K::Raw, WorkingSet),
            spec("Virtual Bytes", K::Raw, Virtual),
            spec("Thread Count", K::Raw, Threads),
            spec("Handle Count", K::Raw, Handles),
            spec("Page Faults/sec", K::Rate, Faults),
            spec("IO Read Bytes/sec", K::Rate, IoRead),
            spec("IO Write Bytes/sec", K::Rate, IoWrite),
            spec("IO Data Bytes/sec", K::Rate, IoTotal),
        };
        return specs;
    }

    bool read(const PerfEnvironment& env, const std::vector<bool>& wanted, PerfSnapshot& out) override {
        DIR* dir = ::opendir(env.procRoot.c_str());
        if (!dir) return false;
        bool wantHandles = wants(wanted, Handles);
        bool wantIo = wants(wanted, IoRead) || wants(wanted, IoWrite) || wants(wanted, IoTotal);
        double ticks = static_cast<double>(env.ticksPerSecond());
        double page = static_cast<double>(env.bytesPerPage());
        PerfInstance total;
        total.name = std::string(kPerfTotalInstance);
        total.identity = total.name;
        total.raw.assign(ColumnCount, 0.0);
        std::string base = procPath(env.procRoot, "");
        while (dirent* e = ::readdir(dir)) {
            if (!allDigits(e->d_name)) continue;
            std::string pidDir = base + e->d_name + "/";
            PerfInstance inst;
            if (!readStat(pidDir, ticks, page, inst)) continue;  // ended meanwhile
            if (wantHandles) inst.raw[Handles] = countEntries(pidDir + "fd");
            if (wantIo) readIo(pidDir, inst);
            for (size_t c = 0; c < ColumnCount; ++c) total.raw[c] += inst.raw[c];
            out.instances.push_back(std::move(inst));
        }
        ::closedir(dir);
        // In process-id order, as /proc itself lists them.
        std::sort(out.instances.begin(), out.instances.end(),
                  [](const PerfInstance& a, const PerfInstance& b) { return a.raw[Pid] < b.raw[Pid]; });
        total.raw[Pid] = 0;
        total.raw[ParentPid] = 0;
        out.instances.push_back(std::move(total));
        return true;
    }

private:
    bool readStat(const std::string& pidDir, double ticks, double page, PerfInstance& inst) {
        if (!readProcFile(pidDir + "stat", text_)) return false;
        // "pid (comm) state ppid ..."; comm may hold blanks and parentheses.
        size_t open = text_.find('(');
        size_t close = text_.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) return false;
        std::string_view rest = std::string_view(text_).substr(close + 1);
        // Fields from 3 (state) on; rest[0] is the blank before the state.
        std::vector<std::string_view> f = splitFields(rest);
        if (f.size() < 22) return false;
        auto num = [&](size_t field) {  // field numbers as in proc(5)
            size_t pos = 0;
            return static_cast<double>(scanNumber(f[field - 3], pos));
        };
        size_t pos = 0;
        double pid = static_cast<double>(scanNumber(text_, pos));
        inst.raw.assign(ColumnCount, 0.0);
        inst.raw[Pid] = pid;
        inst.raw[ParentPid] = num(4);
        inst.raw[Faults] = num(10) + num(12);
        inst.raw[UserSeconds] = num(14) / ticks;
        inst.raw[KernelSeconds] = num(15) / ticks;
        inst.raw[CpuSeconds] = inst.raw[UserSeconds] + inst.raw[KernelSeconds];
        inst.raw[Threads] = num(20);
        inst.raw[Virtual] = num(23);
        inst.raw[WorkingSet] = num(24) * page;
        std::string_view startTime = f[22 - 3];
        inst.name.assign(text_, open + 1, close - open - 1);
        inst.identity.assign(text_, 0, open > 0 ? open - 1 : 0);
        inst.identity += ':';
        inst.identity += startTime;  // a reused pid is a new instance
        if (inst.name.size() == kCommLength) inst.name = longName(pidDir, inst.name);
        return true;
    }

    std::string longName(const std::string& pidDir, const std::string& comm) {
        if (!readProcFile(pidDir + "cmdline", cmdline_) || cmdline_.empty()) return comm;
        std::string_view program(cmdline_.c_str());  // argv[0]
        size_t slash = program.rfind('/');
        if (slash != std::string_view::npos) program = program.substr(slash + 1);
        size_t blank = program.find(' ');  // programs that rewrite their title
        if (blank != std::string_view::npos) program = program.substr(0, blank);
        if (program.size() > comm.size() && program.compare(0, comm.size(), comm) == 0) return std::string(program);
        return comm;
    }

    static double countEntries(const std::string& path) {
        DIR* dir = ::opendir(path.c_str());
        if (!dir) return 0.0;  // not ours to look into: reads 0
        double n = 0;
        while (dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.') ++n;
        ::closedir(dir);
        return n;
    }

    void readIo(const std::string& pidDir, PerfInstance& inst) {
        if (!readProcFile(pidDir + "io", text_)) return;
        forEachLine(text_, [&](std::string_view line) {
            size_t pos = 6;
            if (line.rfind("rchar:", 0) == 0) inst.raw[IoRead] = static_cast<double>(scanNumber(line, pos));
            if (line.rfind("wchar:", 0) == 0) inst.raw[IoWrite] = static_cast<double>(scanNumber(line, pos));
        });
        inst.raw[IoTotal] = inst.raw[IoRead] + inst.raw[IoWrite];
    }

    std::string text_;
    std::string cmdline_;
};

}  // namespace

std::unique_ptr<PerfObject> makeProcessObject() { return std::make_unique<ProcessObject>(); }

}  // namespace usorn
