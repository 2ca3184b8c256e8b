// Win32_SystemDriver: the loaded kernel modules (/proc/modules).
#include "platform/wmi/classes/source_files.h"
#include "platform/wmi/classes/wmi_classes.h"

namespace usorn {

namespace {

// The same list serves as the class's declared properties and as the nulls each object starts
// from.
const std::vector<std::string>& propertyNames() {
    static const std::vector<std::string> names = {"Name",       "DisplayName", "Description", "State",
                                                   "Status",     "Started",     "StartMode",   "ServiceType"};
    return names;
}

// A module's state in /proc/modules as a service state.
const char* stateOf(const std::string& moduleState) {
    if (moduleState == "Live") return "Running";
    if (moduleState == "Loading") return "Start Pending";
    if (moduleState == "Unloading") return "Stop Pending";
    // Any state other than Live, Loading or Unloading, including an empty one, maps here.
    return "Unknown";
}

void enumerate(const SystemSource& source, const WmiSink& sink) {
    auto text = readTextFile(source.path("/proc/modules"));
    // Without /proc/modules the class has no objects.
    if (!text) return;
    // Modules the kernel was told to load at boot.
    std::string bootList = readTextFile(source.path("/etc/modules")).value_or("");
    for (const std::string& line : splitLines(*text)) {
        // name size refcount dependents state address [taint]
        std::vector<std::string> fields;
        size_t start = 0;
        // Splits on single spaces and drops the empty fields that repeated spaces leave. fields[4]
        // is the state column.
        while (start < line.size()) {
            size_t end = line.find(' ', start);
            if (end == std::string::npos) end = line.size();
            if (end > start) fields.push_back(line.substr(start, end - start));
            start = end + 1;
        }
        // Lines with fewer than five fields lack a state and are skipped.
        if (fields.size() < 5) continue;
        const std::string& name = fields[0];
        WmiObject object("Win32_SystemDriver");
        for (const std::string& property : propertyNames()) object.put(property, WmiValue::null());
        object.put("Name", WmiValue::string(name));
        object.put("DisplayName", WmiValue::string(name));
        object.put("Description", WmiValue::string(name));
        object.put("State", WmiValue::string(stateOf(fields[4])));
        object.put("Status", WmiValue::string(fields[4] == "Live" ? "OK" : "Degraded"));
        object.put("Started", WmiValue::boolean(fields[4] == "Live"));
        bool atBoot = false;
        // A module counts as boot-loaded only when a whole trimmed line of /etc/modules equals its
        // name. The list is re-split for every module.
        for (const std::string& entry : splitLines(bootList)) atBoot = atBoot || trimmed(entry) == name;
        object.put("StartMode", WmiValue::string(atBoot ? "Boot" : "Manual"));
        object.put("ServiceType", WmiValue::string("Kernel Driver"));
        sink(std::move(object));
    }
}

}  // namespace

WmiClassDef systemDriverClass() { return {"Win32_SystemDriver", propertyNames(), enumerate, {}}; }

}  // namespace usorn
