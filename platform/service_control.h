#pragma once
// Control of the monitoring service "veysorn" through the service manager:
// install (unit file running this executable with "/s", enabled), remove,
// start, stop and query. Without a running service manager the query
// answers "not installed" and the other operations fail.
#include <string>

namespace usorn {

struct ServiceQuery {
    bool installed = false;
    bool running = false;
};

struct ServiceCommandResult {
    bool ok = false;
    std::string output;  // what the service manager said, or why nothing ran
};

class IServiceControl {
public:
    virtual ~IServiceControl() = default;
    virtual ServiceCommandResult install(const std::string& executable) = 0;
    virtual ServiceCommandResult remove() = 0;
    virtual ServiceCommandResult start() = 0;
    virtual ServiceCommandResult stop() = 0;
    virtual ServiceQuery query() = 0;
};

// The service's name for the service manager.
extern const char* const kServiceName;

// The unit file text for the executable; empty when the path cannot be
// written into a unit file (a line end or other control character).
std::string serviceUnitText(const std::string& executable);

// systemd: the unit file in unitDirectory, systemctl for everything else.
class SystemdServiceControl : public IServiceControl {
public:
    SystemdServiceControl();
    SystemdServiceControl(std::string unitDirectory, std::string runtimeMarker);

    ServiceCommandResult install(const std::string& executable) override;
    ServiceCommandResult remove() override;
    ServiceCommandResult start() override;
    ServiceCommandResult stop() override;
    ServiceQuery query() override;

    std::string unitPath() const;
    // True when systemd runs as the system's service manager.
    bool managerRunning() const;

private:
    ServiceCommandResult systemctl(const std::string& verb);
    std::string unitDirectory_;
    std::string runtimeMarker_;
};

// The full path of the running executable.
std::string currentExecutablePath();

}  // namespace usorn
