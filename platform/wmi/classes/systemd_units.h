#pragma once
// Service units as systemd's unit files on disk describe them, and what the
// control groups tell about the running ones.
#include <optional>
#include <string>
#include <vector>

#include "platform/wmi/system_source.h"

namespace usorn {

struct ServiceUnit {
    std::string unitName;  // "ssh.service", "getty@tty1.service"
    std::string filePath;  // the unit file read (without the source root)
    std::string description, execStart, user;
    bool masked = false;                // linked to /dev/null
    std::vector<std::string> wantedBy;  // targets whose .wants/.requires link it in /etc
};

// Every service unit, sorted by name: plain units of the unit directories
// (the first directory holding a name wins; aliases and templates are
// skipped) and the template instances the enabled targets name.
std::vector<ServiceUnit> readServiceUnits(const SystemSource& source);

// Whether systemd is the running service manager.
bool serviceManagerRuns(const SystemSource& source);

// The processes of a unit's control group, smallest id first; empty when it
// has none or the service manager does not run.
std::vector<long> unitProcesses(const SystemSource& source, const std::string& unitName);

// The unit name without its ".service" suffix.
std::string serviceShortName(const std::string& unitName);

}  // namespace usorn
