#include "app/service_modes.h"

#include <spawn.h>
#include <syslog.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/service_log.h"
#include "monitor/service_host.h"
#include "platform/service_control.h"

extern char** environ;

namespace usorn {

namespace {

// The failure of a step, to the system log as the service manager's
// journal shows it.
void reportServiceError(const char* step, int code) {
    openlog(kServiceName, LOG_PID, LOG_DAEMON);
    syslog(LOG_ERR, "%s failed with %d", step, code);
    closelog();
}

// Started by the service manager, the unit's restart policy brings the
// service back; its children would die with it. Run by hand, a detached
// restart process does it.
void startSuccessor() {
    if (std::getenv("INVOCATION_ID")) return;
    std::string executable = currentExecutablePath();
    if (executable.empty()) return;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::string restartSwitch = "/r";
    char* argv[] = {executable.data(), restartSwitch.data(), nullptr};
    pid_t pid = 0;
    int error = posix_spawn(&pid, executable.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) reportServiceError("CreateProcess", error);
}

}  // namespace

RunMode runModeOf(const std::vector<std::string>& arguments, const std::vector<std::string>& subcommands) {
    if (arguments.empty()) return RunMode::Commands;
    const std::string& first = arguments.front();
    if (!first.empty() && first[0] == '-') return RunMode::Commands;
    for (const std::string& name : subcommands)
        if (first == name) return RunMode::Commands;
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty()) line += ' ';
        line += argument;
    }
    if (line.find("/s") != std::string::npos) return RunMode::Service;
    if (line.find("/r") != std::string::npos) return RunMode::Restart;
    return RunMode::Commands;
}

int runServiceMode() {
    if (!installServiceStopHandlers()) {
        reportServiceError("RegisterServiceCtrlHandler", errno);
        return 1;
    }
    ServiceHostOptions options;
    options.restart = startSuccessor;
    return runServiceMain(options);
}

int runRestartMode() {
    appendServiceLog("main: to restart....");
    std::this_thread::sleep_for(std::chrono::seconds(5));
    SystemdServiceControl control;
    ServiceCommandResult result = control.start();
    appendServiceLog(result.output);
    return result.ok ? 0 : 1;
}

}  // namespace usorn
