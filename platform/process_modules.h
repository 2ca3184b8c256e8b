#pragma once
// The files a process has mapped: one module per file, from the lowest
// address it occupies to that address plus the module's size.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace usorn {

struct ModuleInfo {
    std::string name;  // file name without directory
    std::string path;  // full path
    uint64_t base = 0;
    uint64_t end = 0;
};

// Modules in order of their base address; none when the mappings cannot be read.
std::optional<std::vector<ModuleInfo>> listModules(int pid);

// The same from the text of a maps file.
std::vector<ModuleInfo> parseModules(const std::string& mapsText);

}  // namespace usorn
