// procdump: a full memory dump of a running process as an ELF core file in
// the current directory. The process is stopped only while it is copied and
// runs on afterwards.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "tools/common/proc_scan.h"
#include "tools/common/tool_common.h"
#include "tools/procdump/core_writer.h"
#include "tools/procdump/process_freezer.h"

using namespace usorn::tools;

namespace {

constexpr const char* kTool = "procdump";

const char* kUsage =
    "procdump - full memory dump of a running Linux process (usorn tool)\n"
    "\n"
    "Usage: procdump [-ma] [-accepteula] PID [DIRECTORY | FILE]\n"
    "\n"
    "Writes every readable mapping and the registers of every thread of the\n"
    "process as an ELF core file, by default into the current directory as\n"
    "NAME_YYYYMMDD_HHMMSS.core (readable by its owner only). Open it with\n"
    "\"gdb PROGRAM CORE\". The process is stopped while it is copied and runs\n"
    "on afterwards. Prints \"initiated: PATH\" once the dump is complete.\n"
    "\n"
    "  -ma          full dump (the only kind; accepted for compatibility)\n"
    "  -accepteula  accepted and ignored\n"
    "\n"
    "Needs root, or the same user with ptrace allowed.\n";

struct Options {
    int pid = 0;
    std::string destination;
};

bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
    bool havePid = false;
    for (const std::string& a : args) {
        if (a == "-ma" || a == "-mp" || a == "-accepteula" || a == "/accepteula") continue;
        if (!a.empty() && a[0] == '-') {
            error = "unknown switch \"" + a + "\" (see --help)";
            return false;
        }
        if (!havePid) {
            char* end = nullptr;
            long v = std::strtol(a.c_str(), &end, 10);
            if (a.empty() || *end != '\0' || v <= 0 || v > INT_MAX) {
                error = "\"" + a + "\" is not a process id (see --help)";
                return false;
            }
            options.pid = static_cast<int>(v);
            havePid = true;
        } else if (options.destination.empty()) {
            options.destination = a;
        } else {
            error = "too many arguments (see --help)";
            return false;
        }
    }
    if (!havePid) {
        error = "no process id given (see --help)";
        return false;
    }
    return true;
}

std::string safeName(std::string name) {
    for (char& c : name) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == '/' || c == ' ' || c == '\\' || u == 0x7f) c = '_';
    }
    return name.empty() ? "process" : name;
}

std::string clockText() {
    std::time_t now = std::time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

// Creates the dump file; it must not exist yet (a suffix is added when it does).
int createDumpFile(const Options& options, const std::string& process, std::string& path, std::string& error) {
    std::time_t now = std::time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm);
    std::string base = safeName(process) + "_" + stamp;

    std::string dir;
    struct stat st {};
    if (options.destination.empty()) {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) {
            error = std::string("cannot tell the current directory: ") + std::strerror(errno);
            return -1;
        }
        dir = cwd;
    } else if (stat(options.destination.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        dir = options.destination;
    } else {
        path = options.destination;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) error = "cannot create " + path + ": " + std::strerror(errno);
        return fd;
    }
    for (int n = 0; n < 100; ++n) {
        path = dir + (dir.back() == '/' ? "" : "/") + base + (n == 0 ? "" : "_" + std::to_string(n)) + ".core";
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) {
            error = "cannot create " + path + ": " + std::strerror(errno);
            return -1;
        }
    }
    error = "cannot find a free file name for the dump in " + dir;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = argumentsOf(argc, argv);
    if (wantsHelp(args)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Options options;
    std::string error;
    if (!parseOptions(args, options, error)) return fail(kTool, error, 2);
    if (options.pid == getpid()) return fail(kTool, "cannot dump itself");

    std::string process = processName(options.pid);
    if (process.empty()) return fail(kTool, "no process with id " + std::to_string(options.pid));

    std::string path;
    int fd = createDumpFile(options, process, path, error);
    if (fd < 0) return fail(kTool, error);

    auto started = std::chrono::steady_clock::now();
    ProcessFreezer freezer(options.pid);
    DumpSummary summary;
    bool ok = freezer.freeze(error) && writeCoreFile(options.pid, freezer.threads(), fd, summary, error);
    freezer.release();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (ok && close(fd) != 0) {
        ok = false;
        error = std::string("cannot write the dump: ") + std::strerror(errno);
    } else if (!ok) {
        close(fd);
    }
    if (!ok) {
        unlink(path.c_str());
        return fail(kTool, error);
    }

    char timing[64];
    std::snprintf(timing, sizeof timing, "%.2f", seconds);
    Output out;
    out << "\nprocdump - full memory dump of a running Linux process (usorn tool)\n\n";
    out << "[" << clockText() << "] Dump 1 of " << process << " (pid " << options.pid << "): " << summary.threads
        << " threads, " << summary.mappings << " mappings\n";
    out << "initiated: " << path << '\n';
    out << "[" << clockText() << "] Dump 1 complete: " << groupThousands(summary.bytesWritten) << " bytes in "
        << timing << " seconds; the process was stopped meanwhile and runs on\n";
    if (!out.flush()) return fail(kTool, "cannot write to standard output");
    return 0;
}
