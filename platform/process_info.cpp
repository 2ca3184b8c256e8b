/*
 * Answers questions about a process from procfs files, reading each file whole on every call with
 * no cached state. Thread times come from the per-thread stat line. They are converted from clock
 * ticks with the system tick rate and anchored at the boot time in /proc/stat. Name lookup scans
 * every numeric /proc entry and compares executable file names ignoring case. Memory reads go
 * through process_vm_readv.
 */
#include "platform/process_info.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace usorn {

namespace {

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty string, which callers treat as nothing found.
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool isNumber(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    return true;
}

// Boot time in seconds since 1970, from the "btime" line of /proc/stat.
int64_t bootTime() {
    std::istringstream in(readWholeFile("/proc/stat"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("btime ", 0) == 0) return std::strtoll(line.c_str() + 6, nullptr, 10);
    // Returns 0 when no btime line exists, so creation times then count from 1970.
    return 0;
}

bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

}  // namespace

bool processExists(int pid) { return pid > 0 && access(("/proc/" + std::to_string(pid) + "/stat").c_str(), F_OK) == 0; }

std::optional<std::vector<int>> listThreadIds(int pid) {
    if (pid <= 0) return std::nullopt;
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (!dir) return std::nullopt;
    std::vector<int> tids;
    // Only numeric entries are thread ids, so "." and ".." are skipped; the list is returned
    // sorted ascending.
    while (dirent* e = readdir(dir))
        if (isNumber(e->d_name)) tids.push_back(std::atoi(e->d_name));
    closedir(dir);
    std::sort(tids.begin(), tids.end());
    return tids;
}

int currentThreadId() { return static_cast<int>(syscall(SYS_gettid)); }

std::optional<ThreadTimes> readThreadTimes(int pid, int tid) {
    std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    // The command name may hold blanks and parentheses: fields follow the last ')'.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // Skips ") " so the first word is the state field.
    std::istringstream in(stat.substr(close + 2));
    std::vector<std::string> f;
    std::string word;
    while (in >> word) f.push_back(word);
    // After the name: state(3) ... utime(14) stime(15) ... starttime(22), counted from 1.
    if (f.size() < 20) return std::nullopt;
    long ticks = sysconf(_SC_CLK_TCK);
    // Falls back to 100 ticks per second when the rate is unavailable.
    if (ticks <= 0) ticks = 100;
    ThreadTimes t;
    uint64_t utime = std::strtoull(f[11].c_str(), nullptr, 10);
    uint64_t stime = std::strtoull(f[12].c_str(), nullptr, 10);
    uint64_t start = std::strtoull(f[19].c_str(), nullptr, 10);
    // With 100 ticks per second, 250 ticks of user time become 2,500,000 microseconds.
    t.userMicros = utime * 1000000 / static_cast<uint64_t>(ticks);
    t.kernelMicros = stime * 1000000 / static_cast<uint64_t>(ticks);
    // The start time is in ticks since boot, truncated here to whole seconds.
    t.createTimeUnix = bootTime() + static_cast<int64_t>(start / static_cast<uint64_t>(ticks));
    return t;
}

std::string processCommandName(int pid) {
    std::string comm = readWholeFile("/proc/" + std::to_string(pid) + "/comm");
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r')) comm.pop_back();
    return comm;
}

std::string processImageName(int pid) {
    if (pid <= 0) return {};
    char buf[4096];
    // readlink does not terminate the text, so its length is taken from n.
    ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
    if (n > 0) {
        std::string path(buf, static_cast<size_t>(n));
        const std::string deleted = " (deleted)";
        // The kernel appends " (deleted)" to the link of an executable removed from disk; it is
        // dropped so the name still matches.
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        size_t slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }
    return processCommandName(pid);
}

std::vector<int> findProcessesByName(const std::string& name) {
    std::vector<int> pids;
    DIR* dir = opendir("/proc");
    if (!dir) return pids;
    while (dirent* e = readdir(dir)) {
        if (!isNumber(e->d_name)) continue;
        int pid = std::atoi(e->d_name);
        // A process that exits during the scan yields an empty name, which matches only an empty
        // name.
        if (equalsIgnoringAsciiCase(processImageName(pid), name)) pids.push_back(pid);
    }
    closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::optional<std::string> readProcessMemory(int pid, uint64_t address, size_t length) {
    if (length == 0) return std::string();
    std::string buf(length, '\0');
    iovec local{buf.data(), length};
    iovec remote{reinterpret_cast<void*>(address), length};
    ssize_t n = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    // A partial read is kept: the buffer is shrunk to the bytes copied.
    if (n <= 0) return std::nullopt;
    buf.resize(static_cast<size_t>(n));
    return buf;
}

}  // namespace usorn
