#include "tools/procdump/process_freezer.h"

#include <dirent.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include "tools/common/tool_common.h"

namespace usorn::tools {

namespace {

constexpr int kStopWaitMs = 10000;

// Live thread ids of the process; zombie threads cannot stop and are left out.
std::vector<int> liveThreads(int pid) {
    std::vector<int> tids;
    std::string base = "/proc/" + std::to_string(pid) + "/task/";
    // /proc/PID/task lists the threads as directories named by id.
    DIR* dir = opendir(base.c_str());
    if (!dir) return tids;
    while (struct dirent* e = readdir(dir)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        int tid = std::atoi(e->d_name);
        std::string stat = readFirstLine(base + e->d_name + "/stat");
        size_t paren = stat.rfind(')');
        if (paren == std::string::npos || paren + 2 >= stat.size()) continue;
        char state = stat[paren + 2];
        if (state == 'Z' || state == 'X') continue;
        tids.push_back(tid);
    }
    closedir(dir);
    std::sort(tids.begin(), tids.end());
    return tids;
}

// The process tracing pid (a debugger), 0 when none.
long tracerOf(int pid) {
    std::optional<std::string> status = readFile("/proc/" + std::to_string(pid) + "/status");
    if (!status) return 0;
    size_t at = status->find("\nTracerPid:");
    return at == std::string::npos ? 0 : std::strtol(status->c_str() + at + 11, nullptr, 10);
}

void sleepMillisecond() {
    struct timespec ts {0, 1000000};
    nanosleep(&ts, nullptr);
}

}  // namespace

bool ProcessFreezer::attach(int tid, std::string& error) {
    if (ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) {
        if (errno == ESRCH) return true;  // ended meanwhile
        long tracer = tracerOf(pid_);
        if (errno == EPERM && tracer > 0) {
            error = "process " + std::to_string(pid_) + " is already traced by process " + std::to_string(tracer);
            return false;
        }
        error = errno == EPERM || errno == EACCES
                    ? "not permitted to trace process " + std::to_string(pid_) +
                          " (needs root, or the same user with ptrace allowed)"
                    : "cannot trace thread " + std::to_string(tid) + ": " + std::strerror(errno);
        return false;
    }
    FrozenThread thread;
    thread.tid = tid;
    if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0 && errno != ESRCH) {
        error = "cannot stop thread " + std::to_string(tid) + ": " + std::strerror(errno);
        ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
        return false;
    }
    bool gone = false;
    if (!waitForStop(thread, gone, error)) {
        ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
        return false;
    }
    if (!gone) threads_.push_back(thread);
    return true;
}

bool ProcessFreezer::waitForStop(FrozenThread& thread, bool& gone, std::string& error) {
    for (int waited = 0; waited < kStopWaitMs; ++waited) {
        int status = 0;
        pid_t r = waitpid(thread.tid, &status, __WALL | WNOHANG);
        if (r < 0) {
            if (errno == EINTR) continue;
            gone = true;  // no longer ours to wait for: it ended
            return true;
        }
        if (r == 0) {
            sleepMillisecond();
            continue;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            gone = true;
            return true;
        }
        if (WIFSTOPPED(status)) {
            // A stop for a signal on its way in: keep the signal for release.
            if ((status >> 16) == 0 && WSTOPSIG(status) != SIGTRAP) thread.pendingSignal = WSTOPSIG(status);
            return true;
        }
    }
    error = "thread " + std::to_string(thread.tid) + " did not stop within " + std::to_string(kStopWaitMs / 1000) +
            " seconds";
    return false;
}

bool ProcessFreezer::freeze(std::string& error) {
    std::set<int> seen;
    for (;;) {
        std::vector<int> tids = liveThreads(pid_);
        if (tids.empty() && threads_.empty()) {
            bool zombie = access(("/proc/" + std::to_string(pid_)).c_str(), F_OK) == 0;
            error = zombie ? "process " + std::to_string(pid_) + " has ended and waits to be reaped"
                           : "no process with id " + std::to_string(pid_);
            return false;
        }
        bool added = false;
        for (int tid : tids) {
            if (!seen.insert(tid).second) continue;
            added = true;
            if (!attach(tid, error)) {
                release();
                return false;
            }
        }
        // Once every known thread is stopped no new one can appear.
        if (!added) break;
    }
    if (threads_.empty()) {
        error = "process " + std::to_string(pid_) + " ended while it was stopped";
        return false;
    }
    // The main thread first: debuggers show the first thread as current.
    std::stable_sort(threads_.begin(), threads_.end(),
                     [this](const FrozenThread& a, const FrozenThread& b) { return a.tid == pid_ && b.tid != pid_; });
    return true;
}

void ProcessFreezer::release() {
    for (const FrozenThread& t : threads_)
        ptrace(PTRACE_DETACH, t.tid, nullptr, reinterpret_cast<void*>(static_cast<long>(t.pendingSignal)));
    threads_.clear();
}

}  // namespace usorn::tools
