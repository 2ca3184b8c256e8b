#pragma once
// What the running service manager reports about units.
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace usorn {

struct UnitStatus {
    std::string unitFileState;  // enabled, disabled, static, masked, ...
    std::string activeState;    // active, inactive, activating, ...
    std::string subState;       // waiting, running, dead, ...
    std::string triggers;       // the units a timer starts, blank-separated
    std::optional<time_t> lastTrigger;
    std::optional<time_t> nextElapse;
};

// Unit name to status, for the units the manager knows of.
using UnitStatusQuery = std::function<std::map<std::string, UnitStatus>(const std::vector<std::string>& units)>;

// Asks the service manager through systemctl; empty when it cannot be asked.
std::map<std::string, UnitStatus> querySystemdUnits(const std::vector<std::string>& units);

// Reads the "Key=Value" blocks that systemctl show writes, one block per
// unit, blocks separated by an empty line.
std::map<std::string, UnitStatus> parseUnitShowOutput(const std::string& output);

}  // namespace usorn
