/*
 * Seizes a thread with ptrace, interrupts it and waits for the stop; the destructor detaches, and
 * the thread runs on. stopped_ is set only when waitpid reports a stop. registers reads the x86-64
 * register set only then, and answers none on other architectures.
 */
#include "platform/thread_stop.h"

#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>

#include <cerrno>

namespace usorn {

ThreadStop::ThreadStop(int tid) : tid_(tid) {
    if (tid <= 0) return;
    if (ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) return;
    attached_ = true;
    if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) return;
    int status = 0;
    for (;;) {
        // __WALL is needed to wait for a thread that is not a thread group leader. An interrupted
        // wait is retried; any other failure leaves the thread attached but not stopped.
        pid_t r = waitpid(tid, &status, __WALL);
        if (r == tid) break;
        if (r < 0 && errno == EINTR) continue;
        return;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
        attached_ = false;  // the thread is gone
        return;
    }
    stopped_ = WIFSTOPPED(status);
}

ThreadStop::~ThreadStop() {
    if (attached_) ptrace(PTRACE_DETACH, tid_, nullptr, nullptr);
}

std::optional<ThreadRegisters> ThreadStop::registers() const {
    if (!stopped_) return std::nullopt;
#if defined(__x86_64__)
    user_regs_struct regs{};
    if (ptrace(PTRACE_GETREGS, tid_, nullptr, &regs) != 0) return std::nullopt;
    ThreadRegisters r;
    r.params[0] = regs.rdi;
    r.params[1] = regs.rsi;
    r.params[2] = regs.rdx;
    r.params[3] = regs.rcx;
    r.params[4] = regs.r8;
    r.params[5] = regs.r9;
    r.segCs = static_cast<uint16_t>(regs.cs);
    r.segDs = static_cast<uint16_t>(regs.ds);
    r.segEs = static_cast<uint16_t>(regs.es);
    r.segGs = static_cast<uint16_t>(regs.gs);
    r.segFs = static_cast<uint16_t>(regs.fs);
    r.segSs = static_cast<uint16_t>(regs.ss);
    r.rip = regs.rip;
    r.rsp = regs.rsp;
    return r;
#else
    return std::nullopt;
#endif
}

}  // namespace usorn
