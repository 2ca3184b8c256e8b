/*
 * Installs and drives the service through systemd. serviceUnitText builds the unit file, and
 * SystemdServiceControl writes it into unitDirectory_ and runs systemctl through runCaptured for
 * every other step. Each operation first checks that runtimeMarker_ exists; where it does not, the
 * control operations fail with kNoManager and query answers not installed. Installing means write,
 * daemon-reload and enable; removing means stop, disable, delete and daemon-reload.
 */
#include "platform/service_control.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/process_runner.h"

namespace usorn {

const char* const kServiceName = "veysorn";

namespace {

const char* const kNoManager = "no running service manager (systemd)";

// One argument of ExecStart, quoted; specifiers and variables escaped.
std::string unitArgument(const std::string& text) {
    // Quotes and backslash-escapes the text, and doubles "%" and "$" so that systemd expands
    // neither specifiers nor variables; /opt/a%b becomes "/opt/a%%b" with the quotes included.
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '%') {
            out += "%%";
        } else if (c == '$') {
            out += "$$";
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

ServiceCommandResult failed(const std::string& why) { return {false, why}; }

}  // namespace

std::string serviceUnitText(const std::string& executable) {
    // A line end would cut the ExecStart line short, so any byte below 0x20 or equal to 0x7f
    // rejects the path; bytes from 0x80 up, as in UTF-8 names, pass.
    if (executable.empty() || executable[0] != '/') return {};
    for (unsigned char c : executable)
        if (c < 0x20 || c == 0x7f) return {};
    std::string text;
    text += "[Unit]\n";
    text += "Description=Velmo可靠性运维服务\n";
    text += "After=network.target\n\n";
    text += "[Service]\n";
    text += "Type=simple\n";
    text += "ExecStart=" + unitArgument(executable) + " /s\n";
    // The service ends itself at the first poll of every day; the manager
    // starts it again five seconds later. A stop request is final.
    text += "Restart=always\n";
    text += "RestartSec=5\n\n";
    text += "[Install]\n";
    text += "WantedBy=multi-user.target\n";
    return text;
}

SystemdServiceControl::SystemdServiceControl()
    : SystemdServiceControl("/etc/systemd/system", "/run/systemd/system") {}

SystemdServiceControl::SystemdServiceControl(std::string unitDirectory, std::string runtimeMarker)
    : unitDirectory_(std::move(unitDirectory)), runtimeMarker_(std::move(runtimeMarker)) {}

std::string SystemdServiceControl::unitPath() const {
    return unitDirectory_ + "/" + kServiceName + ".service";
}

bool SystemdServiceControl::managerRunning() const { return fileExists(runtimeMarker_); }

ServiceCommandResult SystemdServiceControl::systemctl(const std::string& verb) {
    // A run that cannot be started becomes a failure with a fixed message; otherwise ok follows
    // the exit code and the output is returned unchanged.
    std::optional<CapturedRun> run = runCaptured(std::vector<std::string>{"systemctl", verb, kServiceName});
    if (!run) return failed("systemctl cannot be started");
    return {run->exitCode == 0, run->output};
}

ServiceCommandResult SystemdServiceControl::install(const std::string& executable) {
    if (!managerRunning()) return failed(kNoManager);
    std::string text = serviceUnitText(executable);
    if (text.empty()) return failed("the executable path cannot be used in a unit file: " + executable);
    std::string path = unitPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return failed("cannot write " + path);
    bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // After a failed write or close the partial file is deleted, so query and remove do not take
    // it for an installed service.
    if (std::fclose(f) != 0 || !written) {
        std::remove(path.c_str());
        return failed("cannot write " + path);
    }
    // daemon-reload makes systemd read the new file before it is enabled; install leaves the
    // service stopped.
    std::optional<CapturedRun> reload = runCaptured(std::vector<std::string>{"systemctl", "daemon-reload"});
    if (!reload || reload->exitCode != 0) return failed(reload ? reload->output : "systemctl cannot be started");
    return systemctl("enable");
}

ServiceCommandResult SystemdServiceControl::remove() {
    if (!managerRunning()) return failed(kNoManager);
    if (!fileExists(unitPath())) return failed("the service is not installed");
    // Stop and disable run whatever their exit codes and their output is collected; only a failed
    // deletion of the unit file fails the call, and the final daemon-reload's outcome is ignored.
    ServiceCommandResult result = systemctl("stop");
    ServiceCommandResult disable = systemctl("disable");
    result.output += disable.output;
    if (std::remove(unitPath().c_str()) != 0) return failed(result.output + "cannot delete " + unitPath());
    runCaptured(std::vector<std::string>{"systemctl", "daemon-reload"});
    result.ok = true;
    return result;
}

ServiceCommandResult SystemdServiceControl::start() {
    if (!managerRunning()) return failed(kNoManager);
    return systemctl("start");
}

ServiceCommandResult SystemdServiceControl::stop() {
    if (!managerRunning()) return failed(kNoManager);
    return systemctl("stop");
}

ServiceQuery SystemdServiceControl::query() {
    ServiceQuery answer;
    // Installed means the unit file exists; running means "systemctl is-active" exits with 0, and
    // a systemctl that cannot be started reads as not running.
    if (!managerRunning() || !fileExists(unitPath())) return answer;
    answer.installed = true;
    std::optional<CapturedRun> run = runCaptured(std::vector<std::string>{"systemctl", "is-active", kServiceName});
    answer.running = run && run->exitCode == 0;
    return answer;
}

std::string currentExecutablePath() {
    std::vector<char> buffer(4096);
    // readlink writes no terminating zero, so the string is built from the returned length; a
    // failure gives an empty path.
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return {};
    return std::string(buffer.data(), static_cast<size_t>(length));
}

}  // namespace usorn
