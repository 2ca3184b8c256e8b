// Win32_Processor: one object per physical processor package.
#include <cmath>

#include "platform/wmi/classes/cpu_packages.h"
#include "platform/wmi/classes/source_files.h"
#include "platform/wmi/classes/wmi_classes.h"

namespace usorn {

namespace {

const std::vector<std::string>& propertyNames() {
    static const std::vector<std::string> names = {
        "DeviceID",      "Caption",           "Name",          "Manufacturer",
        "MaxClockSpeed", "CurrentClockSpeed", "NumberOfCores", "NumberOfLogicalProcessors",
        "SocketDesignation"};
    return names;
}

// The highest frequency any cpu of the package reaches, in MHz.
std::optional<uint32_t> maxClockMhz(const SystemSource& source, const CpuPackage& package) {
    // cpuinfo_max_freq is in kHz, and the largest value over the package's logical cpus wins, e.g.
    // 3600000 gives 3600 MHz.
    uint64_t best = 0;
    for (int cpu : package.logicalCpus) {
        std::string dir = source.path("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpufreq/");
        if (auto khz = readNumberFile(dir + "cpuinfo_max_freq")) best = std::max(best, *khz);
    }
    if (best > 0) return static_cast<uint32_t>(best / 1000);
    // Without any frequency file the current clock, rounded, stands in; when both are zero there
    // is no value.
    if (package.currentMhz > 0) return static_cast<uint32_t>(std::lround(package.currentMhz));
    return std::nullopt;
}

std::string captionOf(const CpuPackage& package) {
    // For example vendor GenuineIntel with family "6", model "158" and stepping "10" gives
    // "Intel64 Family 6 Model 158 Stepping 10". Other vendors, or a missing family, get the plain
    // model name.
    std::string family = package.vendor == "GenuineIntel" ? "Intel64" : package.vendor == "AuthenticAMD" ? "AMD64" : "";
    if (family.empty() || package.family.empty()) return package.modelName;
    return family + " Family " + package.family + " Model " + package.model + " Stepping " + package.stepping;
}

void enumerate(const SystemSource& source, const WmiSink& sink) {
    // Packages are numbered CPU0, CPU1 and so on in the order readCpuPackages returns them, and
    // that name doubles as the socket designation.
    int index = 0;
    for (const CpuPackage& package : readCpuPackages(source)) {
        WmiObject object("Win32_Processor");
        for (const std::string& property : propertyNames()) object.put(property, WmiValue::null());
        std::string deviceId = "CPU" + std::to_string(index++);
        object.put("DeviceID", WmiValue::string(deviceId));
        object.put("SocketDesignation", WmiValue::string(deviceId));
        object.put("Caption", WmiValue::string(captionOf(package)));
        object.put("Name", WmiValue::string(package.modelName));
        object.put("Manufacturer", WmiValue::string(package.vendor));
        if (auto mhz = maxClockMhz(source, package)) object.put("MaxClockSpeed", WmiValue::uint32(*mhz));
        // CurrentClockSpeed stays null when the current clock is unknown.
        if (package.currentMhz > 0)
            object.put("CurrentClockSpeed", WmiValue::uint32(static_cast<uint32_t>(std::lround(package.currentMhz))));
        object.put("NumberOfCores", WmiValue::uint32(static_cast<uint32_t>(package.cores)));
        object.put("NumberOfLogicalProcessors", WmiValue::uint32(static_cast<uint32_t>(package.logicalCpus.size())));
        sink(std::move(object));
    }
}

}  // namespace

WmiClassDef processorClass() { return {"Win32_Processor", propertyNames(), enumerate, {}}; }

}  // namespace usorn
