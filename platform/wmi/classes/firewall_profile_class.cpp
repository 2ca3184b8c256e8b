// MSFT_NetFirewallProfile (ROOT\StandardCimv2): the active packet filter's
// profiles, read from its configuration: firewalld (one object per zone),
// ufw (one object), nftables (one per table that filters input or output),
// iptables (one object for the filter table). No active firewall, no objects.
#include <cctype>

#include "platform/wmi/classes/source_files.h"
#include "platform/wmi/classes/systemd_units.h"
#include "platform/wmi/classes/wmi_classes.h"

namespace usorn {

namespace {

// Values of the platform's enumerations: GpoBoolean and Action.
constexpr uint16_t kFalse = 0, kTrue = 1, kNotConfigured = 2;
constexpr uint16_t kActionNotConfigured = 0, kActionAllow = 2, kActionBlock = 4;

const std::vector<std::string>& propertyNames() {
    static const std::vector<std::string> names = {
        "Name",          "Enabled",        "DefaultInboundAction",  "DefaultOutboundAction",
        "AllowInboundRules", "AllowLocalFirewallRules", "AllowLocalIPsecRules", "AllowUserApps",
        "AllowUserPorts", "AllowUnicastResponseToMulticast", "NotifyOnListen", "LogFileName",
        "LogMaxSizeKilobytes", "LogAllowed", "LogBlocked"};
    return names;
}

// Case is ignored, so "accept" and "Allow" both allow; "%%REJECT%%" is firewalld's reject target.
// Anything else, including an empty string from a missing setting, gives NotConfigured.
uint16_t actionOf(std::string policy) {
    for (char& c : policy) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (policy == "ACCEPT" || policy == "ALLOW") return kActionAllow;
    if (policy == "DROP" || policy == "REJECT" || policy == "DENY" || policy == "%%REJECT%%") return kActionBlock;
    return kActionNotConfigured;
}

// NotConfigured marks a direction the source did not set; a known log file means blocked traffic
// is logged.
struct Profile {
    std::string name;
    uint16_t inbound = kActionNotConfigured, outbound = kActionNotConfigured;
    std::optional<std::string> logFile;
};

// Every profile is reported enabled with inbound and local rules allowed. The remaining
// Allow/Notify flags are NotConfigured, LogAllowed is false, LogBlocked follows the log file, and
// LogMaxSizeKilobytes stays null.
void emit(const Profile& profile, const WmiSink& sink) {
    WmiObject object("MSFT_NetFirewallProfile");
    for (const std::string& property : propertyNames()) object.put(property, WmiValue::null());
    object.put("Name", WmiValue::string(profile.name));
    object.put("Enabled", WmiValue::uint16(kTrue));
    object.put("DefaultInboundAction", WmiValue::uint16(profile.inbound));
    object.put("DefaultOutboundAction", WmiValue::uint16(profile.outbound));
    object.put("AllowInboundRules", WmiValue::uint16(kTrue));
    object.put("AllowLocalFirewallRules", WmiValue::uint16(kTrue));
    for (const char* name : {"AllowLocalIPsecRules", "AllowUserApps", "AllowUserPorts",
                             "AllowUnicastResponseToMulticast", "NotifyOnListen"})
        object.put(name, WmiValue::uint16(kNotConfigured));
    if (profile.logFile) object.put("LogFileName", WmiValue::string(*profile.logFile));
    object.put("LogAllowed", WmiValue::uint16(kFalse));
    object.put("LogBlocked", WmiValue::uint16(profile.logFile ? kTrue : kFalse));
    sink(std::move(object));
}

// A unit counts as enabled when it is found, not masked and wanted by some target; the first unit
// with that name decides, and an absent unit is not enabled.
bool unitEnabled(const std::vector<ServiceUnit>& units, const std::string& unitName) {
    for (const ServiceUnit& unit : units)
        if (unit.unitName == unitName) return !unit.masked && !unit.wantedBy.empty();
    return false;
}

// firewalld: a zone's target is its inbound default; outbound is allowed.
bool readFirewalld(const SystemSource& source, const std::vector<ServiceUnit>& units, const WmiSink& sink) {
    // An enabled firewalld service ends the search even with no zone files: nothing is emitted,
    // but the other firewalls are not tried.
    if (!unitEnabled(units, "firewalld.service")) return false;
    std::map<std::string, Profile> zones;
    // Zones come out sorted by name because all are gathered in the map before any is emitted.
    for (const char* dir : {"/usr/lib/firewalld/zones", "/etc/firewalld/zones"}) {
        for (const std::string& file : listDirectory(source.path(dir))) {
            if (!endsWith(file, ".xml")) continue;
            Profile zone;
            zone.name = file.substr(0, file.size() - 4);
            std::string text = readTextFile(source.path(std::string(dir) + "/" + file)).value_or("");
            size_t target = text.find("target=\"");
            // The policy is the text between target=" and the next quote. A file without a target
            // attribute, or one that cannot be read, is treated as REJECT, and so is "default".
            std::string policy = target == std::string::npos
                                     ? "REJECT"
                                     : text.substr(target + 8, text.find('"', target + 8) - target - 8);
            zone.inbound = actionOf(policy == "default" ? "REJECT" : policy);
            zone.outbound = kActionAllow;
            zones[zone.name] = zone;  // /etc overrides /usr/lib
        }
    }
    for (const auto& [name, zone] : zones) emit(zone, sink);
    return true;
}

bool readUfw(const SystemSource& source, const WmiSink& sink) {
    auto conf = readAssignments(source.path("/etc/ufw/ufw.conf"));
    // ufw counts only when ufw.conf says ENABLED=yes; otherwise nftables and then iptables are
    // tried.
    if (conf["ENABLED"] != "yes") return false;
    auto defaults = readAssignments(source.path("/etc/default/ufw"));
    Profile profile;
    profile.name = "ufw";
    profile.inbound = actionOf(defaults["DEFAULT_INPUT_POLICY"]);
    profile.outbound = actionOf(defaults["DEFAULT_OUTPUT_POLICY"]);
    // Any LOGLEVEL other than empty or "off" sets the log file, which also turns LogBlocked on.
    if (!conf["LOGLEVEL"].empty() && conf["LOGLEVEL"] != "off") profile.logFile = "/var/log/ufw.log";
    emit(profile, sink);
    return true;
}

// nftables.conf: tables with base chains on the input and output hooks.
bool readNftables(const SystemSource& source, const std::vector<ServiceUnit>& units, const WmiSink& sink) {
    if (!unitEnabled(units, "nftables.service")) return false;
    auto text = readTextFile(source.path("/etc/nftables.conf"));
    if (!text) return false;
    // "#" starts a comment to the end of the line, whitespace and ";" separate tokens, and each
    // brace is a token of its own. So "chain in { type filter hook input priority 0; policy drop;
    // }" yields ..., "hook", "input", ..., "policy", "drop", "}".
    std::vector<std::string> tokens;
    std::string current;
    for (const std::string& line : splitLines(*text)) {
        std::string code = line.substr(0, line.find('#'));
        for (char c : code) {
            if (std::isspace(static_cast<unsigned char>(c)) || c == ';' || c == '{' || c == '}') {
                if (!current.empty()) tokens.push_back(std::move(current));
                current.clear();
                if (c == '{' || c == '}') tokens.emplace_back(1, c);
            } else {
                current += c;
            }
        }
        if (!current.empty()) tokens.push_back(std::move(current));
        current.clear();
    }
    std::vector<Profile> tables;
    // depth counts open braces; tableDepth is the depth at which the current table opened, or -1
    // outside any table. hook holds the last hook seen, and a later policy applies to it.
    int depth = 0, tableDepth = -1;
    std::string hook;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        if (token == "{") ++depth;
        else if (token == "}") {
            if (--depth == tableDepth) tableDepth = -1;
        } else if (token == "table" && tableDepth < 0 && i + 2 < tokens.size()) {
            // A table has a family and a name ("inet filter") or only a name, which gets family
            // ip: "table filter {" becomes "ip filter". A table keyword inside an open table
            // starts nothing.
            Profile table;
            bool named = tokens[i + 2] != "{";
            table.name = named ? tokens[i + 1] + " " + tokens[i + 2] : "ip " + tokens[i + 1];
            tables.push_back(table);
            tableDepth = depth;
            // Skips the name tokens so the following "{" is counted as the table's opening brace.
            i += named ? 2 : 1;
        } else if (token == "hook" && i + 1 < tokens.size()) {
            hook = tokens[++i];
        } else if (token == "policy" && i + 1 < tokens.size() && tableDepth >= 0 && !tables.empty()) {
            uint16_t action = actionOf(tokens[++i]);
            if (hook == "input") tables.back().inbound = action;
            if (hook == "output") tables.back().outbound = action;
        } else if (token == "flush" || token == "include") {
            // "flush ruleset" and "include ruleset" are consumed as a pair, so "ruleset" is not
            // read as a token of its own.
            if (i + 1 < tokens.size() && tokens[i + 1] == "ruleset") ++i;
        }
    }
    bool any = false;
    for (Profile& table : tables) {
        // A table with neither an input nor an output policy is not reported; a table with only
        // one policy gets allow for the other direction.
        if (table.inbound == kActionNotConfigured && table.outbound == kActionNotConfigured) continue;
        // A base chain without a policy accepts.
        if (table.inbound == kActionNotConfigured) table.inbound = kActionAllow;
        if (table.outbound == kActionNotConfigured) table.outbound = kActionAllow;
        emit(table, sink);
        any = true;
    }
    // With no reportable table, false lets iptables be tried.
    return any;
}

// iptables: the filter table is loaded; its policies from the saved rules.
bool readIptables(const SystemSource& source, const WmiSink& sink) {
    // The loaded iptables tables are listed here; without "filter" there is no profile, and the
    // saved rules serve only for the policies.
    std::string tables = readTextFile(source.path("/proc/net/ip_tables_names")).value_or("");
    auto rules = readTextFile(source.path("/etc/iptables/rules.v4"));
    if (tables.find("filter") == std::string::npos) return false;
    Profile profile;
    profile.name = "iptables";
    // Both directions stay allow when the saved rules are missing or name no policy.
    profile.inbound = profile.outbound = kActionAllow;
    bool inFilter = false;
    for (const std::string& line : splitLines(rules.value_or(""))) {
        // A "*table" line starts a section; only lines in the *filter section are read.
        if (startsWith(line, "*")) inFilter = line == "*filter";
        if (!inFilter) continue;
        // ":INPUT DROP [0:0]" gives "DROP", i.e. block; the policy is the word after the chain
        // name.
        if (startsWith(line, ":INPUT ")) profile.inbound = actionOf(line.substr(7, line.find(' ', 7) - 7));
        if (startsWith(line, ":OUTPUT ")) profile.outbound = actionOf(line.substr(8, line.find(' ', 8) - 8));
    }
    emit(profile, sink);
    return true;
}

// Only the first active firewall is reported, tried in the order firewalld, ufw, nftables,
// iptables. The service units are read once and shared by the two checks that need them.
void enumerate(const SystemSource& source, const WmiSink& sink) {
    std::vector<ServiceUnit> units = readServiceUnits(source);
    if (readFirewalld(source, units, sink)) return;
    if (readUfw(source, sink)) return;
    if (readNftables(source, units, sink)) return;
    readIptables(source, sink);
}

}  // namespace

WmiClassDef netFirewallProfileClass() { return {"MSFT_NetFirewallProfile", propertyNames(), enumerate, {}}; }

}  // namespace usorn
