#include "tools/systeminfo/system_facts.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "tools/common/tool_common.h"

namespace usorn::tools {

namespace {

// Times before 1980 are placeholders of images and file systems, not dates.
constexpr std::time_t kEarliestPlausible = 315532800;

std::string trimmed(std::string text) {
    size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

std::string unquoted(std::string text) {
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        return text.substr(1, text.size() - 2);
    return text;
}

std::vector<std::string> linesOf(const std::string& path) {
    std::vector<std::string> lines;
    std::optional<std::string> content = readFile(path);
    if (!content) return lines;
    std::istringstream in(*content);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string linkTarget(const std::string& path) {
    char buf[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Birth time when the file system keeps it, else modification time; 0 when
// the file is missing or its date is a placeholder.
std::time_t oldestDateOf(const char* path) {
    struct statx sx {};
    if (statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) != 0) return 0;
    if ((sx.stx_mask & STATX_BTIME) && sx.stx_btime.tv_sec >= kEarliestPlausible) return sx.stx_btime.tv_sec;
    if (sx.stx_mtime.tv_sec >= kEarliestPlausible) return sx.stx_mtime.tv_sec;
    return 0;
}

// "UUID=..." and the like, resolved through /dev/disk when possible.
std::string resolveDeviceSpec(const std::string& spec) {
    static const std::pair<const char*, const char*> kinds[] = {
        {"UUID=", "/dev/disk/by-uuid/"}, {"PARTUUID=", "/dev/disk/by-partuuid/"}, {"LABEL=", "/dev/disk/by-label/"}};
    for (const auto& [prefix, dir] : kinds) {
        size_t n = std::strlen(prefix);
        if (spec.compare(0, n, prefix) != 0) continue;
        char real[PATH_MAX];
        std::string link = std::string(dir) + spec.substr(n);
        if (realpath(link.c_str(), real)) return real;
        return spec;
    }
    return spec;
}

}  // namespace

std::string hostName() {
    struct utsname u {};
    return uname(&u) == 0 ? u.nodename : "";
}

std::string domainName() {
    for (const std::string& raw : linesOf("/etc/resolv.conf")) {
        std::istringstream words(raw);
        std::string word, value;
        words >> word >> value;
        if ((word == "domain" || word == "search") && !value.empty() && value != ".") return value;
    }
    char buf[256] = {};
    if (getdomainname(buf, sizeof buf - 1) == 0 && buf[0] && std::strcmp(buf, "(none)") != 0) return buf;
    return {};
}

std::string osName() {
    std::map<std::string, std::string> release;
    for (const std::string& line : linesOf("/etc/os-release")) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) release[line.substr(0, eq)] = unquoted(trimmed(line.substr(eq + 1)));
    }
    if (!release["PRETTY_NAME"].empty()) return release["PRETTY_NAME"];
    if (!release["NAME"].empty()) return trimmed(release["NAME"] + " " + release["VERSION"]);
    struct utsname u {};
    return uname(&u) == 0 ? u.sysname : "";
}

std::string osVersion() {
    struct utsname u {};
    if (uname(&u) != 0) return {};
    return std::string(u.release) + " " + u.version;
}

std::string machineType() {
    struct utsname u {};
    return uname(&u) == 0 ? u.machine : "";
}

std::string dmiText(const char* name) { return trimmed(readFirstLine(std::string("/sys/class/dmi/id/") + name)); }

std::string biosVersion() {
    std::string text = trimmed(dmiText("bios_vendor") + " " + dmiText("bios_version"));
    int month = 0, day = 0, year = 0;
    std::string date = dmiText("bios_date");
    if (std::sscanf(date.c_str(), "%d/%d/%d", &month, &day, &year) == 3) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%d/%d/%d", year, month, day);
        text += text.empty() ? buf : std::string(", ") + buf;
    }
    return text;
}

std::time_t installTime() {
    std::time_t oldest = 0;
    for (const char* path : {"/var/log/installer", "/lost+found", "/", "/etc/machine-id", "/etc/hostname"}) {
        std::time_t t = oldestDateOf(path);
        if (t != 0 && (oldest == 0 || t < oldest)) oldest = t;
    }
    return oldest;
}

std::time_t bootTime() {
    for (const std::string& line : linesOf("/proc/stat")) {
        if (line.compare(0, 6, "btime ") == 0) return static_cast<std::time_t>(std::strtoll(line.c_str() + 6, nullptr, 10));
    }
    return 0;
}

std::vector<std::string> processorNames() {
    std::vector<std::string> names;
    std::string mhz;
    for (const std::string& line : linesOf("/proc/cpuinfo")) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = trimmed(line.substr(0, colon));
        std::string value = trimmed(line.substr(colon + 1));
        if (key == "model name") names.push_back(value);
        if (key == "cpu MHz" && !names.empty() && names.back().find('~') == std::string::npos)
            names.back() += " ~" + std::to_string(std::atol(value.c_str())) + " Mhz";
    }
    return names;
}

std::string bootDevice() {
    std::optional<std::string> cmdline = readFile("/proc/cmdline");
    if (cmdline) {
        std::istringstream words(*cmdline);
        for (std::string word; words >> word;) {
            if (word.compare(0, 5, "root=") == 0 && word.size() > 5) return resolveDeviceSpec(word.substr(5));
        }
    }
    // The source of the root mount: "ID PARENT MAJ:MIN ROOT MOUNTPOINT ... - TYPE SOURCE ..."
    for (const std::string& line : linesOf("/proc/self/mountinfo")) {
        std::istringstream words(line);
        std::string id, parent, dev, root, point;
        words >> id >> parent >> dev >> root >> point;
        if (point != "/") continue;
        std::string word;
        while (words >> word && word != "-") {
        }
        std::string type, source;
        words >> type >> source;
        return source.empty() ? type : source;
    }
    return {};
}

SystemDirectories systemDirectories() {
    SystemDirectories dirs;
    char real[PATH_MAX];
    if (!realpath("/bin", real)) return dirs;
    dirs.binaries = real;
    size_t slash = dirs.binaries.rfind('/');
    dirs.root = slash == 0 ? "/" : dirs.binaries.substr(0, slash);
    return dirs;
}

std::string timeZoneText() {
    std::time_t now = std::time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    long offset = tm.tm_gmtoff;
    char prefix[32];
    if (offset == 0) {
        std::snprintf(prefix, sizeof prefix, "(UTC)");
    } else {
        long a = offset < 0 ? -offset : offset;
        std::snprintf(prefix, sizeof prefix, "(UTC%c%02ld:%02ld)", offset < 0 ? '-' : '+', a / 3600, a % 3600 / 60);
    }
    std::string name;
    if (const char* tz = std::getenv("TZ"); tz && *tz) name = tz[0] == ':' ? tz + 1 : tz;
    if (name.empty()) name = readFirstLine("/etc/timezone");
    if (name.empty()) {
        std::string target = linkTarget("/etc/localtime");
        size_t at = target.find("zoneinfo/");
        if (at != std::string::npos) name = target.substr(at + 9);
    }
    if (name.empty()) name = tm.tm_zone ? tm.tm_zone : "";
    return trimmed(std::string(prefix) + " " + name);
}

MemoryFacts memoryFacts() {
    MemoryFacts facts;
    bool haveAvailable = false;
    uint64_t free = 0, buffers = 0, cached = 0;
    for (const std::string& line : linesOf("/proc/meminfo")) {
        char key[64];
        unsigned long long kb = 0;
        if (std::sscanf(line.c_str(), "%63[^:]: %llu", key, &kb) != 2) continue;
        std::string k = key;
        if (k == "MemTotal") facts.totalKb = kb, facts.known = true;
        else if (k == "MemAvailable") facts.availableKb = kb, haveAvailable = true;
        else if (k == "MemFree") free = kb;
        else if (k == "Buffers") buffers = kb;
        else if (k == "Cached") cached = kb;
        else if (k == "SwapTotal") facts.swapTotalKb = kb;
        else if (k == "SwapFree") facts.swapFreeKb = kb;
    }
    if (!haveAvailable) facts.availableKb = free + buffers + cached;
    return facts;
}

std::vector<std::string> swapLocations() {
    std::vector<std::string> names;
    std::vector<std::string> lines = linesOf("/proc/swaps");
    for (size_t i = 1; i < lines.size(); ++i) {
        std::istringstream words(lines[i]);
        std::string name;
        if (words >> name) names.push_back(name);
    }
    return names;
}

std::vector<NetworkCard> networkCards() {
    std::map<std::string, NetworkCard> cards;
    if (struct if_nameindex* names = if_nameindex()) {
        for (struct if_nameindex* n = names; n->if_index != 0; ++n) {
            std::string name = n->if_name;
            if (name == "lo") continue;
            NetworkCard& card = cards[name];
            card.name = name;
            std::string driver = baseName(linkTarget("/sys/class/net/" + name + "/device/driver"));
            card.description = driver.empty() ? "virtual" : driver;
            card.state = readFirstLine("/sys/class/net/" + name + "/operstate");
        }
        if_freenameindex(names);
    }
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (struct ifaddrs* a = list; a; a = a->ifa_next) {
            if (!a->ifa_addr || !a->ifa_name) continue;
            auto it = cards.find(a->ifa_name);
            if (it == cards.end()) continue;
            char text[INET6_ADDRSTRLEN] = {};
            int family = a->ifa_addr->sa_family;
            if (family == AF_INET)
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
            else if (family == AF_INET6)
                inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr, text, sizeof text);
            else
                continue;
            it->second.addresses.push_back(text);
        }
        freeifaddrs(list);
    }
    std::vector<NetworkCard> out;
    for (auto& [name, card] : cards) out.push_back(std::move(card));
    return out;
}

}  // namespace usorn::tools
