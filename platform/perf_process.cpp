// \Process(*)\: one instance per process of /proc, named by its image name
// (processes sharing a name are separate instances of that name), plus the
// sum "_Total". A process that ends while it is read, or whose files need
// privileges, drops out or reads 0 for those counters.
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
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
        int rootFd = ::dirfd(dir);
        struct statfs fs {};
        // On procfs the size of a process's fd directory is its number of
        // open descriptors (Linux 6.2 on); elsewhere the entries are counted.
        bool procfs = ::fstatfs(rootFd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
        bool wantHandles = wants(wanted, Handles);
        bool wantIo = wants(wanted, IoRead) || wants(wanted, IoWrite) || wants(wanted, IoTotal);
        double ticks = static_cast<double>(env.ticksPerSecond());
        double page = static_cast<double>(env.bytesPerPage());
        PerfInstance total;
        total.name = std::string(kPerfTotalInstance);
        total.identity = total.name;
        total.raw.assign(ColumnCount, 0.0);
        while (dirent* e = ::readdir(dir)) {
            if (!allDigits(e->d_name)) continue;
            int pidFd = ::openat(rootFd, e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (pidFd < 0) continue;  // ended meanwhile
            PerfInstance inst;
            if (readStat(pidFd, ticks, page, inst)) {
                if (wantHandles) inst.raw[Handles] = countDescriptors(pidFd, procfs);
                if (wantIo) readIo(pidFd, inst);
                for (size_t c = 0; c < ColumnCount; ++c) total.raw[c] += inst.raw[c];
                out.instances.push_back(std::move(inst));
            }
            ::close(pidFd);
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
    bool readStat(int pidFd, double ticks, double page, PerfInstance& inst) {
        if (!readProcFileAt(pidFd, "stat", text_)) return false;
        // "pid (comm) state ppid ..."; comm may hold blanks and parentheses.
        size_t open = text_.find('(');
        size_t close = text_.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) return false;
        // Fields 3 (state) to 24 (rss) as numbered in proc(5).
        double field[25] = {};
        std::string_view rest = std::string_view(text_).substr(close + 1);
        size_t pos = 0;
        std::string_view startTime;
        for (int n = 3; n <= 24; ++n) {
            while (pos < rest.size() && rest[pos] == ' ') ++pos;
            if (pos >= rest.size()) return false;
            size_t begin = pos;
            if (rest[pos] == '-') ++pos;  // a negative field (tpgid) reads 0
            field[n] = static_cast<double>(scanNumber(rest, pos));
            while (pos < rest.size() && rest[pos] != ' ') ++pos;
            if (n == 22) startTime = rest.substr(begin, pos - begin);
        }
        size_t p = 0;
        inst.raw.assign(ColumnCount, 0.0);
        inst.raw[Pid] = static_cast<double>(scanNumber(text_, p));
        inst.raw[ParentPid] = field[4];
        inst.raw[Faults] = field[10] + field[12];
        inst.raw[UserSeconds] = field[14] / ticks;
        inst.raw[KernelSeconds] = field[15] / ticks;
        inst.raw[CpuSeconds] = inst.raw[UserSeconds] + inst.raw[KernelSeconds];
        inst.raw[Threads] = field[20];
        inst.raw[Virtual] = field[23];
        inst.raw[WorkingSet] = field[24] * page;
        inst.name.assign(text_, open + 1, close - open - 1);
        inst.identity.assign(text_, 0, p);
        inst.identity += ':';
        inst.identity += startTime;  // a reused pid is a new instance
        if (inst.name.size() == kCommLength) inst.name = longName(pidFd, inst.name);
        return true;
    }

    std::string longName(int pidFd, const std::string& comm) {
        if (!readProcFileAt(pidFd, "cmdline", cmdline_) || cmdline_.empty()) return comm;
        std::string_view program(cmdline_.c_str());  // argv[0]
        size_t slash = program.rfind('/');
        if (slash != std::string_view::npos) program = program.substr(slash + 1);
        size_t blank = program.find(' ');  // programs that rewrite their title
        if (blank != std::string_view::npos) program = program.substr(0, blank);
        if (program.size() > comm.size() && program.compare(0, comm.size(), comm) == 0) return std::string(program);
        return comm;
    }

    static double countDescriptors(int pidFd, bool procfs) {
        if (procfs) {
            struct stat st {};
            if (::fstatat(pidFd, "fd", &st, 0) != 0) return 0.0;  // not ours to look into: reads 0
            if (st.st_size > 0) return static_cast<double>(st.st_size);
        }
        int fd = ::openat(pidFd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return 0.0;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return 0.0;
        }
        double n = 0;
        while (dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.') ++n;
        ::closedir(dir);
        return n;
    }

    void readIo(int pidFd, PerfInstance& inst) {
        if (!readProcFileAt(pidFd, "io", text_)) return;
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
