#pragma once
// Walking /proc: the running processes and the open descriptors of one
// process. A process may end at any moment; that is reported, never fatal.
#include <string>
#include <string_view>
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

}  // namespace usorn::tools
