#pragma once
// What the system tells about one running process and its threads.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace usorn {

bool processExists(int pid);

// Thread ids of the process in the order the system lists them; none when
// the process does not exist.
std::optional<std::vector<int>> listThreadIds(int pid);

// The thread running the caller.
int currentThreadId();

struct ThreadTimes {
    int64_t createTimeUnix = 0;  // seconds since 1970, UTC
    uint64_t kernelMicros = 0;   // time spent in the kernel
    uint64_t userMicros = 0;     // time spent in user mode
};

// Creation time and CPU times of one thread; none when they cannot be read.
std::optional<ThreadTimes> readThreadTimes(int pid, int tid);

// The executable's file name without directory ("" when no such process);
// for a process whose executable cannot be read, its command name.
std::string processImageName(int pid);

// The short command name the kernel keeps (at most 15 bytes).
std::string processCommandName(int pid);

// Ids of the running processes whose image name equals name, ignoring ASCII
// case, in increasing order.
std::vector<int> findProcessesByName(const std::string& name);

// Up to length bytes of the process's memory at address; none when nothing
// can be read.
std::optional<std::string> readProcessMemory(int pid, uint64_t address, size_t length);

}  // namespace usorn
