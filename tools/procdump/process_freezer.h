#pragma once
// Holding every thread of a process still while it is copied: each thread
// is seized with ptrace and interrupted, threads created meanwhile are
// caught by listing again, and all are released (with any signal that was
// about to be delivered) when the freezer ends. Ending procdump in any way
// also releases them, so the process always runs on.
#include <string>
#include <vector>

namespace usorn::tools {

struct FrozenThread {
    int tid = 0;
    int pendingSignal = 0;  // delivered on release
};

class ProcessFreezer {
public:
    explicit ProcessFreezer(int pid) : pid_(pid) {}
    ProcessFreezer(const ProcessFreezer&) = delete;
    ProcessFreezer& operator=(const ProcessFreezer&) = delete;
    ~ProcessFreezer() { release(); }

    // Stops every live thread. False with a message when the process is
    // gone, may not be traced, or a thread does not stop within 10 seconds.
    bool freeze(std::string& error);
    // Lets every thread run again.
    void release();

    const std::vector<FrozenThread>& threads() const { return threads_; }

private:
    bool attach(int tid, std::string& error);
    bool waitForStop(FrozenThread& thread, bool& gone, std::string& error);

    int pid_;
    std::vector<FrozenThread> threads_;
};

}  // namespace usorn::tools
