#include "platform/wmi/classes/systemd_units.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "platform/wmi/classes/source_files.h"

namespace usorn {

namespace {

// The order is precedence: /etc overrides /run, which overrides the library directories.
const char* const kUnitDirs[] = {"/etc/systemd/system", "/run/systemd/system", "/usr/local/lib/systemd/system",
                                 "/lib/systemd/system", "/usr/lib/systemd/system"};

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Description=, the first ExecStart= and User= of a unit file.
void readUnitFile(const std::string& text, ServiceUnit& unit) {
    // The section header is kept verbatim, so only an exact "[Unit]" or "[Service]" matches.
    std::string section;
    for (const std::string& raw : splitLines(text)) {
        std::string line = trimmed(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            section = line;
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trimmed(std::string_view(line).substr(0, eq));
        std::string value = trimmed(std::string_view(line).substr(eq + 1));
        if (section == "[Unit]" && key == "Description") unit.description = value;
        // Only the first non-empty ExecStart is kept. User is overwritten, so the last User= wins.
        if (section == "[Service]" && key == "ExecStart" && unit.execStart.empty() && !value.empty()) {
            // Leading special characters (-@:+!) change how systemd runs it.
            size_t from = value.find_first_not_of("-@:+!");
            // Example: "-/usr/bin/foo" becomes "/usr/bin/foo". A value made only of prefix
            // characters becomes empty.
            unit.execStart = from == std::string::npos ? std::string() : value.substr(from);
        }
        if (section == "[Service]" && key == "User") unit.user = value;
    }
}

// The file that defines a unit name, searched through the unit directories.
std::optional<std::string> unitFileOf(const SystemSource& source, const std::string& name) {
    for (const char* dir : kUnitDirs) {
        std::string path = std::string(dir) + "/" + name;
        if (pathExists(source.path(path))) return path;
    }
    return std::nullopt;
}

// Target name -> the service units its .wants/.requires directory in /etc links.
std::map<std::string, std::vector<std::string>> enabledLinks(const SystemSource& source) {
    std::map<std::string, std::vector<std::string>> wants;
    std::string etc = source.path("/etc/systemd/system");
    for (const std::string& entry : listDirectory(etc)) {
        std::string target;
        // "multi-user.target.wants" loses its 6-character suffix and becomes "multi-user.target".
        if (endsWith(entry, ".wants")) target = entry.substr(0, entry.size() - 6);
        else if (endsWith(entry, ".requires")) target = entry.substr(0, entry.size() - 9);
        else continue;
        for (const std::string& link : listDirectory(etc + "/" + entry))
            if (endsWith(link, ".service")) wants[link].push_back(target);
    }
    return wants;
}

}  // namespace

std::string serviceShortName(const std::string& unitName) {
    return endsWith(unitName, ".service") ? unitName.substr(0, unitName.size() - 8) : unitName;
}

std::vector<ServiceUnit> readServiceUnits(const SystemSource& source) {
    std::map<std::string, ServiceUnit> units;
    for (const char* dir : kUnitDirs) {
        for (const std::string& name : listDirectory(source.path(dir))) {
            // count() skips names already taken from an earlier directory, which enforces the
            // precedence.
            if (!endsWith(name, ".service") || units.count(name)) continue;
            if (name.find("@.") != std::string::npos) continue;  // templates have no instance of their own
            std::string path = std::string(dir) + "/" + name;
            ServiceUnit unit;
            unit.unitName = name;
            unit.filePath = path;
            if (auto target = linkTarget(source.path(path))) {
                if (*target == "/dev/null") {
                    unit.masked = true;
                    units.emplace(name, std::move(unit));
                    continue;
                }
                // Only base names are compared, so a link to a same-named file in another
                // directory is read as this unit.
                if (baseName(*target) != name) continue;  // an alias of another unit
            }
            auto text = readTextFile(source.path(path));
            if (!text) continue;
            // An empty file is masked too, but it is still read and kept.
            if (trimmed(*text).empty()) unit.masked = true;
            readUnitFile(*text, unit);
            units.emplace(name, std::move(unit));
        }
    }
    for (auto& [name, targets] : enabledLinks(source)) {
        auto it = units.find(name);
        if (it == units.end()) {
            // An enabled instance of a template ("getty@tty1.service").
            size_t at = name.find('@');
            if (at == std::string::npos) continue;
            std::string templateName = name.substr(0, at + 1) + name.substr(name.rfind('.'));
            auto path = unitFileOf(source, templateName);
            if (!path) continue;
            ServiceUnit unit;
            unit.unitName = name;
            unit.filePath = *path;
            if (auto text = readTextFile(source.path(*path))) readUnitFile(*text, unit);
            it = units.emplace(name, std::move(unit)).first;
        }
        // Replaces any wantedBy, since enabledLinks already gathered all of the unit's targets.
        it->second.wantedBy = targets;
    }
    // std::map iteration gives the units in name order.
    std::vector<ServiceUnit> sorted;
    for (auto& [name, unit] : units) sorted.push_back(std::move(unit));
    return sorted;
}

bool serviceManagerRuns(const SystemSource& source) { return isDirectory(source.path("/run/systemd/system")); }

std::vector<long> unitProcesses(const SystemSource& source, const std::string& unitName) {
    std::vector<long> pids;
    if (!serviceManagerRuns(source)) return pids;
    // Stops at the first layout that yields any process ids.
    for (const char* base : {"/sys/fs/cgroup/system.slice/", "/sys/fs/cgroup/unified/system.slice/",
                             "/sys/fs/cgroup/systemd/system.slice/"}) {
        auto text = readTextFile(source.path(std::string(base) + unitName + "/cgroup.procs"));
        if (!text) continue;
        for (const std::string& line : splitLines(*text))
            if (!trimmed(line).empty()) pids.push_back(std::atol(line.c_str()));
        if (!pids.empty()) break;
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

}  // namespace usorn
