#pragma once
// Stops one thread of another process for as long as the object lives, so
// its registers and stack can be read, and lets it run on afterwards.
#include <cstdint>
#include <optional>

namespace usorn {

// The registers read from a stopped thread (64-bit x86 thread context). The
// six parameter slots hold the integer argument registers of the calling
// convention: rdi, rsi, rdx, rcx, r8, r9.
struct ThreadRegisters {
    uint64_t params[6] = {0, 0, 0, 0, 0, 0};
    uint16_t segCs = 0, segDs = 0, segEs = 0, segGs = 0, segFs = 0, segSs = 0;
    uint64_t rip = 0;
    uint64_t rsp = 0;
};

class ThreadStop {
public:
    explicit ThreadStop(int tid);
    ~ThreadStop();
    ThreadStop(const ThreadStop&) = delete;
    ThreadStop& operator=(const ThreadStop&) = delete;

    // Whether the thread is stopped now (false: it could not be attached).
    bool stopped() const { return stopped_; }
    std::optional<ThreadRegisters> registers() const;

private:
    int tid_;
    bool attached_ = false;
    bool stopped_ = false;
};

}  // namespace usorn
