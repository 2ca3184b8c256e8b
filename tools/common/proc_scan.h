#pragma once
// Walking /proc: the running processes and the open descriptors of one
// process. A process may end at any moment; that is reported, never fatal.
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace usorn::tools {

enum class ScanStatus { Ok, Gone, Denied, Failed };

// Process ids of the running processes (thread-group leaders), ascending.
std::vector<int> listProcesses();

// The command name of a process (/proc/PID/comm); empty when it has ended.
std::string processName(int pid);

// Reads the descriptor directory of one process entry by entry:
//   DescriptorReader r; if (r.open(pid) == ScanStatus::Ok) while (r.next()) use(r.fd(), r.target());
class DescriptorReader {
public:
    DescriptorReader() = default;
    DescriptorReader(const DescriptorReader&) = delete;
    DescriptorReader& operator=(const DescriptorReader&) = delete;
    ~DescriptorReader();

    // Opens /proc/PID/fd (or /proc/PID/task/TID/fd when tid is given).
    ScanStatus open(int pid);
    // Moves to the next descriptor whose link could be read; false at the end.
    bool next();
    int fd() const { return fd_; }
    // What the descriptor refers to: a path, "socket:[123]", "pipe:[45]",
    // "anon_inode:[eventfd]", ...
    std::string_view target() const { return std::string_view(link_, linkLength_); }
    // The opened descriptor directory, for fstatat on an entry name.
    int directory() const { return dir_; }
    // The entry name of the current descriptor (its number as text).
    const char* entryName() const { return name_; }

private:
    void close();
    bool fill();

    int dir_ = -1;
    long length_ = 0;
    long position_ = 0;
    int fd_ = -1;
    const char* name_ = nullptr;
    size_t linkLength_ = 0;
    alignas(8) char buffer_[32768];
    char link_[4096];
};

// How many threads scan n processes: one per processor, at most four, and
// just one for few processes.
unsigned scanWorkers(size_t processCount);

// Opens the descriptors of every process of pids, spread over `workers`
// threads, and calls visit(worker, pid, status, reader) for each; reader is
// open when status is Ok. Calls with the same worker number never overlap,
// so per-worker results need no locking.
template <class Visit>
void scanProcesses(const std::vector<int>& pids, unsigned workers, Visit&& visit) {
    constexpr size_t kBatch = 16;
    std::atomic<size_t> next{0};
    auto work = [&](unsigned worker) {
        auto reader = std::make_unique<DescriptorReader>();
        for (;;) {
            size_t begin = next.fetch_add(kBatch);
            if (begin >= pids.size()) break;
            size_t end = std::min(pids.size(), begin + kBatch);
            for (size_t i = begin; i < end; ++i) {
                ScanStatus status = reader->open(pids[i]);
                visit(worker, pids[i], status, *reader);
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned w = 1; w < workers; ++w) threads.emplace_back(work, w);
    work(0);
    for (std::thread& t : threads) t.join();
}

}  // namespace usorn::tools
