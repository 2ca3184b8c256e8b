// Win32_StartupCommand: what starts when the machine boots: service units
// that boot targets pull in, "@reboot" cron entries and /etc/rc.local.
#include "platform/wmi/classes/source_files.h"
#include "platform/wmi/classes/systemd_units.h"
#include "platform/wmi/classes/wmi_classes.h"

namespace usorn {

namespace {

const std::vector<std::string>& propertyNames() {
    static const std::vector<std::string> names = {"Caption", "Name", "Command", "User", "Location", "Description"};
    return names;
}

void emit(const WmiSink& sink, const std::string& caption, const std::string& command, const std::string& user,
          const std::string& location) {
    WmiObject object("Win32_StartupCommand");
    for (const std::string& property : propertyNames()) object.put(property, WmiValue::null());
    object.put("Caption", WmiValue::string(caption));
    object.put("Name", WmiValue::string(caption));
    object.put("Description", WmiValue::string(caption));
    object.put("Command", WmiValue::string(command));
    object.put("User", WmiValue::string(user));
    object.put("Location", WmiValue::string(location));
    sink(std::move(object));
}

// The program a command line starts, without its directory.
std::string programOf(const std::string& command) {
    std::string first = command.substr(0, command.find_first_of(" \t"));
    return first.substr(first.rfind('/') + 1);
}

// "@reboot" lines of one crontab; system crontabs name the user in the
// second column, a user's own crontab is named after the user.
void readCrontab(const SystemSource& source, const std::string& path, const std::optional<std::string>& owner,
                 const WmiSink& sink) {
    auto text = readTextFile(source.path(path));
    if (!text) return;
    for (const std::string& raw : splitLines(*text)) {
        std::string line = trimmed(raw);
        if (!startsWith(line, "@reboot") || line.size() < 8 || (line[7] != ' ' && line[7] != '\t')) continue;
        std::string rest = trimmed(std::string_view(line).substr(7));
        std::string user = owner.value_or("");
        if (!owner) {
            size_t blank = rest.find_first_of(" \t");
            if (blank == std::string::npos) continue;
            user = rest.substr(0, blank);
            rest = trimmed(std::string_view(rest).substr(blank));
        }
        if (rest.empty()) continue;
        emit(sink, programOf(rest), rest, user, path);
    }
}

// rc.local counts when it holds more than comments and "exit 0".
bool rcLocalDoesSomething(const std::string& text) {
    for (const std::string& raw : splitLines(text)) {
        std::string line = trimmed(raw);
        if (!line.empty() && line[0] != '#' && line != "exit 0") return true;
    }
    return false;
}

void enumerate(const SystemSource& source, const WmiSink& sink) {
    for (const ServiceUnit& unit : readServiceUnits(source)) {
        if (unit.masked) continue;
        for (const std::string& target : unit.wantedBy) {
            if (!endsWith(target, ".target")) continue;  // pulled in by another service, not by boot
            emit(sink, serviceShortName(unit.unitName), unit.execStart, unit.user.empty() ? "root" : unit.user,
                 "/etc/systemd/system/" + target + ".wants");
            break;
        }
    }
    readCrontab(source, "/etc/crontab", std::nullopt, sink);
    for (const std::string& name : listDirectory(source.path("/etc/cron.d")))
        if (name[0] != '.') readCrontab(source, "/etc/cron.d/" + name, std::nullopt, sink);
    for (const std::string& user : listDirectory(source.path("/var/spool/cron/crontabs")))
        if (user[0] != '.') readCrontab(source, "/var/spool/cron/crontabs/" + user, user, sink);
    if (auto text = readTextFile(source.path("/etc/rc.local")); text && rcLocalDoesSomething(*text))
        emit(sink, "rc.local", "/etc/rc.local", "root", "/etc/rc.local");
}

}  // namespace

WmiClassDef startupCommandClass() { return {"Win32_StartupCommand", propertyNames(), enumerate, {}}; }

}  // namespace usorn
