#pragma once
// The file-system filters of this machine: the security modules the kernel
// consults on every file access, and the fanotify groups through which
// programs (virus scanners, auditors) watch or decide file accesses.
#include <string>
#include <vector>

namespace usorn::tools {

struct FilterEntry {
    std::string name;       // module name, or "command[pid]" of a fanotify holder
    unsigned instances = 0;  // 1 for a module; the marks of a fanotify group
    std::string height;     // call order of a module; class of a fanotify group
    std::string framework;  // "LSM" or "fanotify"
};

// Active security modules in the order the kernel calls them.
std::vector<FilterEntry> securityModules();

// fanotify groups of all readable processes; denied counts the processes
// whose descriptors could not be read for lack of rights.
std::vector<FilterEntry> fanotifyGroups(int& denied);

}  // namespace usorn::tools
