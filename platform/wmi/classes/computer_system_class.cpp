// Win32_ComputerSystem: the machine as a whole.
#include <sys/utsname.h>

#include "platform/wmi/classes/cpu_packages.h"
#include "platform/wmi/classes/source_files.h"
#include "platform/wmi/classes/wmi_classes.h"

namespace usorn {

namespace {

// Kilobytes of a /proc/meminfo line, as bytes.
std::optional<uint64_t> meminfoBytes(const SystemSource& source, std::string_view key) {
    // The file is read afresh on each call.
    auto text = readTextFile(source.path("/proc/meminfo"));
    if (!text) return std::nullopt;
    auto value = colonValue(*text, key);
    if (!value || value->empty()) return std::nullopt;
    // strtoull stops at the first non-digit, so "MemTotal: 16318048 kB" gives 16318048 × 1024
    // bytes.
    return std::strtoull(value->c_str(), nullptr, 10) * 1024;
}

// The NIS/DNS domain the kernel knows, else the domain part of the host's
// full name, else "WORKGROUP" (the name a machine outside any domain gets).
std::string domainOf(const SystemSource& source, const std::string& hostName) {
    auto domain = readFirstLine(source.path("/proc/sys/kernel/domainname"));
    // The kernel reports "(none)" when no domain is set; that value and an empty line fall
    // through.
    if (domain && !domain->empty() && *domain != "(none)") return *domain;
    size_t dot = hostName.find('.');
    // A dot at the very end ("host.") leaves no domain part and falls through to WORKGROUP.
    if (dot != std::string::npos && dot + 1 < hostName.size()) return hostName.substr(dot + 1);
    return "WORKGROUP";
}

std::optional<std::string> machineType(const SystemSource& source) {
    std::optional<std::string> arch = readFirstLine(source.path("/proc/sys/kernel/arch"));
    struct utsname names {};
    // uname is used only for the live system (empty root), because it describes the running
    // kernel, not the system under another root.
    if (!arch && source.root.empty() && ::uname(&names) == 0) arch = names.machine;
    if (!arch || arch->empty()) return std::nullopt;
    const std::string& machine = *arch;
    if (machine == "x86_64") return "x64-based PC";
    if (machine == "aarch64") return "ARM64-based PC";
    // Other architectures keep their own name, e.g. "armv7l" gives "armv7l-based PC".
    return machine + "-based PC";
}

const std::vector<std::string>& propertyNames() {
    static const std::vector<std::string> names = {
        "Name",  "Caption",            "DNSHostName",               "Domain",    "TotalPhysicalMemory", "Manufacturer",
        "Model", "NumberOfProcessors", "NumberOfLogicalProcessors", "SystemType"};
    return names;
}

void enumerate(const SystemSource& source, const WmiSink& sink) {
    WmiObject object("Win32_ComputerSystem");
    // Every property starts as null, so the object lists the full property set even when a source
    // file is missing.
    for (const std::string& property : propertyNames()) object.put(property, WmiValue::null());
    std::string fullName = readFirstLine(source.path("/proc/sys/kernel/hostname")).value_or("");
    // Name is the host name up to its first dot; with no dot, npos makes substr take the whole
    // name, and an unreadable hostname gives an empty name.
    std::string name = fullName.substr(0, fullName.find('.'));
    object.put("Name", WmiValue::string(name));
    object.put("Caption", WmiValue::string(name));
    object.put("DNSHostName", WmiValue::string(name));
    object.put("Domain", WmiValue::string(domainOf(source, fullName)));
    if (auto total = meminfoBytes(source, "MemTotal")) object.put("TotalPhysicalMemory", WmiValue::uint64(*total));
    if (auto vendor = readFirstLine(source.path("/sys/class/dmi/id/sys_vendor")))
        object.put("Manufacturer", WmiValue::string(*vendor));
    if (auto model = readFirstLine(source.path("/sys/class/dmi/id/product_name")))
        object.put("Model", WmiValue::string(*model));
    std::vector<CpuPackage> packages = readCpuPackages(source);
    uint32_t logical = 0;
    // Logical processors are summed over all packages.
    for (const CpuPackage& package : packages) logical += static_cast<uint32_t>(package.logicalCpus.size());
    // Without cpuinfo packages both processor counts stay null rather than zero.
    if (!packages.empty()) {
        object.put("NumberOfProcessors", WmiValue::uint32(static_cast<uint32_t>(packages.size())));
        object.put("NumberOfLogicalProcessors", WmiValue::uint32(logical));
    }
    if (auto type = machineType(source)) object.put("SystemType", WmiValue::string(*type));
    sink(std::move(object));
}

}  // namespace

WmiClassDef computerSystemClass() { return {"Win32_ComputerSystem", propertyNames(), enumerate, {}}; }

}  // namespace usorn
