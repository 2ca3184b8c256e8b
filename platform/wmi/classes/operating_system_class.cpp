// Win32_OperatingSystem: the installed distribution and the running kernel.
#include <cstdlib>

#include "platform/wmi/classes/source_files.h"
#include "platform/wmi/classes/wmi_classes.h"

namespace usorn {

namespace {

// The build number of the running kernel: the "#N" its version string starts with.
std::optional<std::string> kernelBuild(const SystemSource& source) {
    // For example "#17 SMP ..." gives "17".
    auto version = readFirstLine(source.path("/proc/sys/kernel/version"));
    if (!version || version->empty() || (*version)[0] != '#') return std::nullopt;
    size_t end = 1;
    while (end < version->size() && (*version)[end] >= '0' && (*version)[end] <= '9') ++end;
    // A '#' not followed by a digit gives no build.
    if (end == 1) return std::nullopt;
    return version->substr(1, end - 1);
}

// meminfo values read like "16384 kB"; strtoull stops at the blank, giving 16384, still in kB.
std::optional<uint64_t> meminfoKb(const std::string& meminfo, std::string_view key) {
    auto value = colonValue(meminfo, key);
    if (!value || value->empty()) return std::nullopt;
    return std::strtoull(value->c_str(), nullptr, 10);
}

const std::vector<std::string>& propertyNames() {
    static const std::vector<std::string> names = {
        "Caption",        "Version",          "BuildNumber",    "SystemDirectory",       "WindowsDirectory",
        "Manufacturer",   "OSArchitecture",   "CSName",         "LastBootUpTime",        "LocalDateTime",
        "CurrentTimeZone", "TotalVisibleMemorySize", "FreePhysicalMemory", "NumberOfProcesses"};
    return names;
}

void enumerate(const SystemSource& source, const WmiSink& sink) {
    WmiObject object("Win32_OperatingSystem");
    for (const std::string& name : propertyNames()) object.put(name, WmiValue::null());
    // The /usr/lib file is read only when /etc/os-release is missing or holds no assignments.
    std::map<std::string, std::string> release = readAssignments(source.path("/etc/os-release"));
    if (release.empty()) release = readAssignments(source.path("/usr/lib/os-release"));
    if (release.count("PRETTY_NAME")) object.put("Caption", WmiValue::string(release["PRETTY_NAME"]));
    if (release.count("NAME")) object.put("Manufacturer", WmiValue::string(release["NAME"]));
    if (auto kernel = readFirstLine(source.path("/proc/sys/kernel/osrelease")))
        object.put("Version", WmiValue::string(*kernel));
    if (auto build = kernelBuild(source)) object.put("BuildNumber", WmiValue::string(*build));
    // Where the system's own programs live (the counterpart of system32).
    object.put("SystemDirectory", WmiValue::string("/usr/sbin"));
    object.put("WindowsDirectory", WmiValue::string("/"));
    // An architecture name ending in "64", such as "x86_64" or "aarch64", gives 64-bit, and "i686"
    // gives 32-bit. Without that file, only a live system (empty root) falls back to this
    // process's own pointer size; otherwise the property stays null.
    if (auto arch = readFirstLine(source.path("/proc/sys/kernel/arch")))
        object.put("OSArchitecture", WmiValue::string(endsWith(*arch, "64") ? "64-bit" : "32-bit"));
    else if (sizeof(void*) == 8 && source.root.empty())
        object.put("OSArchitecture", WmiValue::string("64-bit"));
    if (auto host = readFirstLine(source.path("/proc/sys/kernel/hostname")))
        object.put("CSName", WmiValue::string(host->substr(0, host->find('.'))));
    // The same now feeds LocalDateTime and the time zone offset, so both describe one instant.
    std::time_t now = source.currentTime();
    if (auto stat = readTextFile(source.path("/proc/stat"))) {
        for (const std::string& line : splitLines(*stat)) {
            // The btime line holds the boot time in seconds since the epoch after its
            // six-character "btime " prefix.
            if (startsWith(line, "btime "))
                object.put("LastBootUpTime", WmiValue::datetime(cimDatetimeLocal(std::atoll(line.c_str() + 6))));
        }
    }
    object.put("LocalDateTime", WmiValue::datetime(cimDatetimeLocal(now)));
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm_gmtoff is in seconds east of UTC; dividing by 60 turns 3600 into 60 minutes.
    object.put("CurrentTimeZone", WmiValue::int32(static_cast<int32_t>(tm.tm_gmtoff / 60)));
    if (auto meminfo = readTextFile(source.path("/proc/meminfo"))) {
        if (auto total = meminfoKb(*meminfo, "MemTotal")) object.put("TotalVisibleMemorySize", WmiValue::uint64(*total));
        // FreePhysicalMemory is taken from MemAvailable, not MemFree.
        if (auto free = meminfoKb(*meminfo, "MemAvailable")) object.put("FreePhysicalMemory", WmiValue::uint64(*free));
    }
    uint32_t processes = 0;
    // Every all-digit entry of /proc is one process; an unreadable /proc gives 0.
    for (const std::string& entry : listDirectory(source.path("/proc")))
        if (!entry.empty() && entry.find_first_not_of("0123456789") == std::string::npos) ++processes;
    object.put("NumberOfProcesses", WmiValue::uint32(processes));
    sink(std::move(object));
}

}  // namespace

WmiClassDef operatingSystemClass() { return {"Win32_OperatingSystem", propertyNames(), enumerate, {}}; }

}  // namespace usorn
