#pragma once
// What systeminfo.exe reports, read from the running machine.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace usorn::tools {

struct NetworkCard {
    std::string name;         // interface name, e.g. "eth0"
    std::string description;  // driver, or "virtual"
    std::string state;        // operstate, e.g. "up"
    std::vector<std::string> addresses;
};

struct MemoryFacts {
    uint64_t totalKb = 0, availableKb = 0, swapTotalKb = 0, swapFreeKb = 0;
    bool known = false;
};

// Empty texts and 0 times mean the machine does not tell.
std::string hostName();
std::string domainName();
std::string osName();
std::string osVersion();
std::string machineType();
std::string biosVersion();
std::time_t installTime();
std::time_t bootTime();
std::string dmiText(const char* name);  // /sys/class/dmi/id/NAME
std::vector<std::string> processorNames();
std::string bootDevice();
struct SystemDirectories {
    std::string root;      // where the system is installed, e.g. "/usr"
    std::string binaries;  // its programs, e.g. "/usr/bin"
};
SystemDirectories systemDirectories();
std::string timeZoneText();
MemoryFacts memoryFacts();
std::vector<std::string> swapLocations();
std::vector<NetworkCard> networkCards();

}  // namespace usorn::tools
