#pragma once
// Runs a check in a child process with its own mount namespace, so that the
// mounts a test makes vanish with the child.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace usorn::testing {

// The check's result, or none when this machine does not allow private
// mounts (no privilege).
inline std::optional<bool> inMountNamespace(const std::function<bool()>& check) {
    pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(2);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) return std::nullopt;
    return WEXITSTATUS(status) == 0;
}

}  // namespace usorn::testing
