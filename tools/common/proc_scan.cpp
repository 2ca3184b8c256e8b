/*
 * Lists process ids from /proc and reads one process's descriptor directory with raw getdents64
 * calls into a fixed buffer, decoding each kernel record through DirEntry64. DescriptorReader
 * keeps the open directory, the filled length and the read position between calls: open resets
 * them and reads the first batch, and next walks the records, refilling when the batch is used up
 * and resolving each numeric entry's link with readlinkat. Failures map errno to ScanStatus, so a
 * process that ended or is forbidden is reported rather than fatal.
 */
#include "tools/common/proc_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "tools/common/tool_common.h"

namespace usorn::tools {

namespace {

// Layout of one getdents64 record: reclen is the full record size and the step to the next record,
// and name is NUL-terminated.
struct DirEntry64 {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[];
};

// Accepts only non-empty all-digit names up to 0x7fffffff, so ".", ".." and "self" fail; "1234"
// gives 1234 and "12a" fails. The bound is checked after each digit so v cannot overflow.
bool parsePid(const char* name, int& pid) {
    if (*name < '0' || *name > '9') return false;
    long v = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        if (v > 0x7fffffff) return false;
    }
    pid = static_cast<int>(v);
    return true;
}

// ENOENT or ESRCH means the process ended, EACCES or EPERM means missing rights, and any other
// error is a failure.
ScanStatus statusOf(int error) {
    if (error == ENOENT || error == ESRCH) return ScanStatus::Gone;
    if (error == EACCES || error == EPERM) return ScanStatus::Denied;
    return ScanStatus::Failed;
}

}  // namespace

std::vector<int> listProcesses() {
    std::vector<int> pids;
    int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return pids;
    // The alignment matches the 8-byte fields read through DirEntry64.
    alignas(8) char buf[32768];
    for (;;) {
        ssize_t n = getdents64(dir, buf, sizeof buf);
        // Zero means end of directory and a negative value an error; both end the scan and keep
        // the ids found so far.
        if (n <= 0) break;
        for (ssize_t pos = 0; pos < n;) {
            auto* entry = reinterpret_cast<DirEntry64*>(buf + pos);
            pos += entry->reclen;
            int pid = 0;
            // DT_UNKNOWN is admitted because some file systems leave the type unset; the name then
            // decides.
            if ((entry->type == DT_DIR || entry->type == DT_UNKNOWN) && parsePid(entry->name, pid)) pids.push_back(pid);
        }
    }
    ::close(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

unsigned scanWorkers(size_t processCount) {
    // Below 128 processes one thread; otherwise the hardware thread count clamped to 1..4, so a
    // reported 0 becomes 1.
    if (processCount < 128) return 1;
    unsigned cpus = std::thread::hardware_concurrency();
    return std::clamp(cpus, 1u, 4u);
}

std::string processName(int pid) { return readFirstLine("/proc/" + std::to_string(pid) + "/comm"); }

DescriptorReader::~DescriptorReader() { close(); }

void DescriptorReader::close() {
    if (dir_ >= 0) ::close(dir_);
    dir_ = -1;
}

ScanStatus DescriptorReader::open(int pid) {
    close();
    // Clearing length and position drops any entries left from the previous process.
    length_ = position_ = 0;
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/fd", pid);
    dir_ = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_ < 0) return statusOf(errno);
    // The directory of a process that has just ended opens but lists nothing;
    // a denied one opens and fails on reading.
    if (!fill()) {
        // errno is saved before close can change it.
        int error = errno;
        // A length of 0 (empty directory of a process that just ended) still returns Ok, and next
        // then returns false at once; only a read error fails.
        if (length_ < 0) {
            close();
            return statusOf(error);
        }
    }
    return ScanStatus::Ok;
}

bool DescriptorReader::fill() {
    length_ = getdents64(dir_, buffer_, sizeof buffer_);
    position_ = 0;
    return length_ > 0;
}

bool DescriptorReader::next() {
    if (dir_ < 0) return false;
    for (;;) {
        // Refills once the batch is used up; fill returns false at the end of the directory or on
        // an error.
        if (position_ >= length_ && !fill()) return false;
        auto* entry = reinterpret_cast<DirEntry64*>(buffer_ + position_);
        position_ += entry->reclen;
        int number = 0;
        // Skips "." and "..", whose names are not numbers.
        if (!parsePid(entry->name, number)) continue;
        // readlinkat adds no terminating NUL, so the length is kept in linkLength_ for target(); a
        // link longer than link_ is cut at its size.
        ssize_t n = readlinkat(dir_, entry->name, link_, sizeof link_);
        if (n < 0) continue;  // closed meanwhile
        fd_ = number;
        // name_ points into buffer_ and is valid only until the next refill or open.
        name_ = entry->name;
        linkLength_ = static_cast<size_t>(n);
        return true;
    }
}

}  // namespace usorn::tools
