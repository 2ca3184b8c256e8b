/*
 * Builds the rows fltmc prints. Security modules come from the comma list in securityfs, or, when
 * it is empty or unreadable, from files each module leaves; each module's height is its 1-based
 * position. fanotify groups are found by scanning every process's descriptors for the fanotify
 * anonymous inode; the fdinfo of each such descriptor then gives the mark count and the group
 * class.
 */
#include "tools/fltmc/filters.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string_view>

#include "tools/common/proc_scan.h"
#include "tools/common/tool_common.h"

namespace usorn::tools {

namespace {

bool exists(const char* path) { return access(path, F_OK) == 0; }

std::vector<std::string> moduleNames() {
    std::vector<std::string> names;
    // Empty when securityfs is not mounted or the file cannot be read, which selects the fallback
    // below.
    std::string list = readFirstLine("/sys/kernel/security/lsm");
    if (!list.empty()) {
        std::istringstream in(list);
        for (std::string name; std::getline(in, name, ',');)
            if (!name.empty()) names.push_back(name);
        return names;
    }
    // Without securityfs: the traces each module leaves elsewhere.
    names.push_back("capability");
    // In the fallback, capability always comes first and the other modules follow in this fixed
    // order, not the kernel's order.
    if (exists("/proc/sys/kernel/yama")) names.push_back("yama");
    if (exists("/sys/fs/selinux/enforce")) names.push_back("selinux");
    if (exists("/sys/fs/smackfs")) names.push_back("smack");
    if (readFirstLine("/sys/module/apparmor/parameters/enabled") == "Y") names.push_back("apparmor");
    return names;
}

// "fanotify flags:10 event-flags:0" and one "fanotify ino:/mnt_id:/sdev:" line per mark.
void describeGroup(int pid, const char* fdName, FilterEntry& entry) {
    std::optional<std::string> info = readFile("/proc/" + std::to_string(pid) + "/fdinfo/" + fdName);
    unsigned long flags = 0;
    if (info) {
        std::istringstream in(*info);
        for (std::string line; std::getline(in, line);) {
            // The flags value is hex after the prefix; the flags line also starts with "fanotify "
            // but is caught first, so each other "fanotify " line counts one mark.
            if (line.compare(0, 15, "fanotify flags:") == 0) flags = std::strtoul(line.c_str() + 15, nullptr, 16);
            else if (line.compare(0, 9, "fanotify ") == 0) ++entry.instances;
        }
    }
    // Bits 0x0C pick the class: 0x08 is pre-content, 0x04 content, and 0 or 0x0C notify;
    // "flags:10" gives 0x10 & 0x0C = 0, so notify.
    unsigned long groupClass = flags & 0x0C;
    entry.height = groupClass == 0x08 ? "pre-content" : groupClass == 0x04 ? "content" : "notify";
}

std::string nameWithoutBlanks(std::string name) {
    // Blanks become underscores so the name stays one token; an empty name, as for a process that
    // ended, becomes "?".
    for (char& c : name)
        if (c == ' ' || c == '\t') c = '_';
    return name.empty() ? "?" : name;
}

}  // namespace

std::vector<FilterEntry> securityModules() {
    std::vector<FilterEntry> entries;
    std::vector<std::string> names = moduleNames();
    // Height is the 1-based position as text: the second module gets "2".
    for (size_t i = 0; i < names.size(); ++i) entries.push_back({names[i], 1, std::to_string(i + 1), "LSM"});
    return entries;
}

std::vector<FilterEntry> fanotifyGroups(int& denied) {
    std::vector<FilterEntry> entries;
    denied = 0;
    // One reader serves all processes; each open closes the previous directory.
    DescriptorReader reader;
    for (int pid : listProcesses()) {
        ScanStatus status = reader.open(pid);
        // Only denials are counted; ended and failed processes are skipped silently.
        if (status == ScanStatus::Denied) ++denied;
        if (status != ScanStatus::Ok) continue;
        while (reader.next()) {
            if (reader.target() != "anon_inode:[fanotify]") continue;
            FilterEntry entry;
            entry.name = nameWithoutBlanks(processName(pid)) + "[" + std::to_string(pid) + "]";
            entry.framework = "fanotify";
            describeGroup(pid, reader.entryName(), entry);
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

}  // namespace usorn::tools
