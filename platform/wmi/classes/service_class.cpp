// Win32_Service: the system services, from systemd's unit files; whether a
// service runs comes from its control group while systemd runs, otherwise
// every service is reported as stopped.
#include "platform/wmi/classes/source_files.h"
#include "platform/wmi/classes/systemd_units.h"
#include "platform/wmi/classes/wmi_classes.h"

namespace usorn {

namespace {

const std::vector<std::string>& propertyNames() {
    static const std::vector<std::string> names = {
        "Name",      "DisplayName", "Description", "PathName", "StartMode",   "State",     "Started",
        "ProcessId", "ExitCode",    "Status",      "ServiceType", "StartName"};
    return names;
}

void enumerate(const SystemSource& source, const WmiSink& sink) {
    for (const ServiceUnit& unit : readServiceUnits(source)) {
        WmiObject object("Win32_Service");
        for (const std::string& property : propertyNames()) object.put(property, WmiValue::null());
        std::string name = serviceShortName(unit.unitName);
        object.put("Name", WmiValue::string(name));
        object.put("DisplayName", WmiValue::string(unit.description.empty() ? name : unit.description));
        object.put("Description", WmiValue::string(unit.description));
        if (!unit.execStart.empty()) object.put("PathName", WmiValue::string(unit.execStart));
        // A masked unit is Disabled, a unit without WantedBy is Manual, and any other unit is
        // Auto.
        const char* startMode = unit.masked ? "Disabled" : unit.wantedBy.empty() ? "Manual" : "Auto";
        object.put("StartMode", WmiValue::string(startMode));
        // The unit counts as running only when it has at least one process, and the first one
        // listed becomes ProcessId; otherwise ProcessId is 0.
        std::vector<long> processes = unitProcesses(source, unit.unitName);
        bool running = !processes.empty();
        object.put("State", WmiValue::string(running ? "Running" : "Stopped"));
        object.put("Started", WmiValue::boolean(running));
        object.put("ProcessId", WmiValue::uint32(running ? static_cast<uint32_t>(processes.front()) : 0));
        // ExitCode, Status and ServiceType are fixed values for every unit.
        object.put("ExitCode", WmiValue::uint32(0));
        object.put("Status", WmiValue::string("OK"));
        object.put("ServiceType", WmiValue::string("Own Process"));
        // A unit without a user runs as root.
        object.put("StartName", WmiValue::string(unit.user.empty() ? "root" : unit.user));
        sink(std::move(object));
    }
}

}  // namespace

WmiClassDef serviceClass() { return {"Win32_Service", propertyNames(), enumerate, {}}; }

}  // namespace usorn
