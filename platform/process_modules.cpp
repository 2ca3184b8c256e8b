/*
 * Turns maps text into one module per mapped file. Each line's path keys a map: the first mapping
 * of a path fills the module, and later ones only widen its address range. The modules are then
 * ordered by base address.
 */
#include "platform/process_modules.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace usorn {

std::vector<ModuleInfo> parseModules(const std::string& mapsText) {
    std::map<std::string, ModuleInfo> byPath;
    std::istringstream in(mapsText);
    std::string line;
    while (std::getline(in, line)) {
        // start-end perms offset dev inode path
        std::istringstream fields(line);
        std::string range, perms, offset, dev, inode;
        if (!(fields >> range >> perms >> offset >> dev >> inode)) continue;
        std::string path;
        std::getline(fields, path);
        size_t b = path.find_first_not_of(' ');
        if (b == std::string::npos) continue;
        path = path.substr(b);
        // Anonymous and pseudo mappings have no absolute path or have inode 0.
        if (path.empty() || path[0] != '/' || inode == "0") continue;  // not file-backed
        size_t dash = range.find('-');
        if (dash == std::string::npos) continue;
        uint64_t start = std::strtoull(range.substr(0, dash).c_str(), nullptr, 16);
        uint64_t end = std::strtoull(range.substr(dash + 1).c_str(), nullptr, 16);
        auto [it, inserted] = byPath.try_emplace(path);
        ModuleInfo& m = it->second;
        if (inserted) {
            m.path = path;
            size_t slash = path.rfind('/');
            m.name = path.substr(slash + 1);
            m.base = start;
            m.end = end;
        } else {
            // Example: mappings 1000-2000 and 3000-5000 of one file give base 1000 and end 5000;
            // the gap between them is counted in.
            m.base = std::min(m.base, start);
            m.end = std::max(m.end, end);
        }
    }
    std::vector<ModuleInfo> modules;
    for (auto& [path, m] : byPath) modules.push_back(std::move(m));
    std::sort(modules.begin(), modules.end(), [](const ModuleInfo& a, const ModuleInfo& b) { return a.base < b.base; });
    return modules;
}

std::optional<std::vector<ModuleInfo>> listModules(int pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    // An empty maps text is treated as unreadable, not as a process with no modules.
    if (s.str().empty()) return std::nullopt;
    return parseModules(s.str());
}

}  // namespace usorn
