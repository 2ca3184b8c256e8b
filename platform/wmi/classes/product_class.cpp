// Win32_Product: the packages the system package manager (dpkg) has installed.
#include "platform/wmi/classes/source_files.h"
#include "platform/wmi/classes/wmi_classes.h"

namespace usorn {

namespace {

const std::vector<std::string>& propertyNames() {
    static const std::vector<std::string> names = {"Name",        "Caption",          "Vendor", "Version",
                                                   "Description", "IdentifyingNumber"};
    return names;
}

void emitPackage(const std::map<std::string, std::string>& stanza, const WmiSink& sink) {
    auto field = [&](const char* key) {
        auto it = stanza.find(key);
        return it == stanza.end() ? std::string() : it->second;
    };
    std::string status = field("Status");
    // Only a Status ending in " installed", such as "install ok installed", is reported.
    // "deinstall ok config-files" and an empty stanza, which has no Status, are skipped.
    if (status.size() < 10 || status.substr(status.size() - 10) != " installed") return;
    std::string name = field("Package");
    if (name.empty()) return;
    WmiObject object("Win32_Product");
    for (const std::string& property : propertyNames()) object.put(property, WmiValue::null());
    object.put("Name", WmiValue::string(name));
    object.put("Caption", WmiValue::string(name));
    object.put("Vendor", WmiValue::string(field("Maintainer")));
    object.put("Version", WmiValue::string(field("Version")));
    object.put("Description", WmiValue::string(field("Description")));
    std::string arch = field("Architecture");
    // The package name with its architecture, e.g. "foo:amd64", or the bare name when no
    // Architecture field is present.
    object.put("IdentifyingNumber", WmiValue::string(arch.empty() ? name : name + ":" + arch));
    sink(std::move(object));
}

void enumerate(const SystemSource& source, const WmiSink& sink) {
    auto text = readTextFile(source.path("/var/lib/dpkg/status"));
    if (!text) return;
    std::map<std::string, std::string> stanza;
    for (const std::string& line : splitLines(*text)) {
        // A blank line ends a stanza, and consecutive blank lines just emit an empty stanza, which
        // emitPackage skips.
        if (trimmed(line).empty()) {
            emitPackage(stanza, sink);
            stanza.clear();
            continue;
        }
        // Skipping continuation lines means a multi-line Description keeps only its first-line
        // summary.
        if (line[0] == ' ' || line[0] == '\t') continue;  // continuation of a long field
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // emplace keeps the first value when a key repeats within a stanza.
        stanza.emplace(line.substr(0, colon), trimmed(std::string_view(line).substr(colon + 1)));
    }
    // This emits the last stanza when the file does not end with a blank line.
    emitPackage(stanza, sink);
}

}  // namespace

WmiClassDef productClass() { return {"Win32_Product", propertyNames(), enumerate, {}}; }

}  // namespace usorn
