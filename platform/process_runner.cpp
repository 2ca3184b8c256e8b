/*
 * Finds a program, starts it with posix_spawn and collects everything it writes to standard output
 * and error through one pipe, then reaps it for its exit status. Command lines are split by
 * splitCommandLine, with no shell involved. The output is read to end of file before waiting, so a
 * child that fills the pipe is not left blocked.
 */
#include "platform/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/program_dir.h"

extern char** environ;

namespace usorn {

std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> args;
    std::string current;
    bool inArg = false;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // Blanks end the current argument; a run of them separates only once.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inArg) {
                args.push_back(std::move(current));
                current.clear();
                inArg = false;
            }
            ++i;
        } else if (c == '"') {
            // This marks an argument even when the quotes hold nothing, so "" yields one empty
            // argument. An unterminated quote runs to the end.
            inArg = true;
            ++i;
            while (i < line.size() && line[i] != '"') {
                // Inside double quotes a backslash escapes only a quote or a backslash; before any
                // other character it is kept literally.
                if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
                current += line[i++];
            }
            if (i < line.size()) ++i;  // closing quote
        } else if (c == '\'') {
            inArg = true;
            ++i;
            while (i < line.size() && line[i] != '\'') current += line[i++];
            if (i < line.size()) ++i;
        } else if (c == '\\' && i + 1 < line.size()) {
            inArg = true;
            current += line[i + 1];
            i += 2;
        } else {
            inArg = true;
            current += c;
            ++i;
        }
    }
    if (inArg) args.push_back(std::move(current));
    return args;
}

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string findExecutable(const std::string& name) {
    if (name.empty()) return {};
    // A name with a slash skips the search entirely.
    if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
    std::string candidate = joinPath(programDirectory(), name);
    if (isExecutableFile(candidate)) return candidate;
    const char* path = std::getenv("PATH");
    // With PATH unset, a fixed list of system directories is searched.
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty() || dir[0] != '/') continue;  // relative entries name the current directory
        candidate = joinPath(std::string(dir), name);
        if (isExecutableFile(candidate)) return candidate;
    }
    return {};
}

std::optional<CapturedRun> runCaptured(std::string_view commandLine) {
    return runCaptured(splitCommandLine(commandLine));
}

std::optional<CapturedRun> runCaptured(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::nullopt;
    std::string program = findExecutable(argv[0]);
    if (program.empty()) return std::nullopt;

    int fds[2];
    // Both ends are close-on-exec. dup2 onto standard output and error gives the child copies
    // without that flag, while the original pipe descriptors close in the child.
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);

    // A child should not inherit ignored or blocked signals of ours.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    // In the child, every signal's disposition is reset to default and the mask is cleared.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent's write end must be closed, or read would never see end of file.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return std::nullopt;
    }

    CapturedRun run;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) {
            run.output.append(buf, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            break;
        }
    }
    close(fds[0]);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            status = 0;
            break;
        }
    }
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.exitCode = 128 + WTERMSIG(status);
    return run;
}

}  // namespace usorn
