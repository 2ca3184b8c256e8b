/*
 * Reads and writes the sorn.xml settings file. Reading passes the bytes through decodeLegacyText
 * and parses them with tinyxml2. It merges the CollectorCfg attributes into the settings map and
 * replaces each list whose section is present. Writing builds the XML text by hand and hands it to
 * an AtomicFile whose permission depends on the connection string. The reader accepts any child
 * element name inside a section.
 */
#include "engine/settings_file.h"

#include <tinyxml2.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "engine/text_codec.h"
#include "platform/atomic_file.h"
#include "platform/program_dir.h"

namespace usorn {

namespace {

// This is the fixed attribute order for writing; the reader looks up only these keys plus the
// connection key.
const char* const kCollectorKeys[] = {"count", "days", "interval", "logdays", "hospital", "projno", "product", "schedule"};
// Optional: written only when set, so files stay as the Windows edition reads them.
const char* const kConnectionKey = "CONNString";

bool holdsConnectionString(const SettingsMap& settings) {
    auto it = settings.find(kConnectionKey);
    // An empty connection string counts as absent.
    return it != settings.end() && !it->second.empty();
}

// Attribute values survive a write and a read whatever they hold.
std::string escapeXml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // These are written as character references because an XML parser turns a literal CR, LF
        // or tab inside an attribute into a space.
        case '\r': out += "&#13;"; break;
        case '\n': out += "&#10;"; break;
        case '\t': out += "&#9;"; break;
        default: out += c;
        }
    }
    return out;
}

bool readWholeFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return false;
    text = buffer.str();
    return true;
}

const tinyxml2::XMLElement* firstChild(const tinyxml2::XMLElement* root, const char* name) {
    return root->FirstChildElement(name);
}

// The named attributes of an element, or false (and a note) when one lacks.
bool attributes(const tinyxml2::XMLElement* e, std::initializer_list<const char*> names,
                std::vector<std::string>& values) {
    // The values are cleared first; on false they may hold a partial set, which callers ignore.
    values.clear();
    for (const char* name : names) {
        const char* v = e->Attribute(name);
        if (!v) {
            std::cerr << "sorn.xml: <" << e->Name() << "> without " << name << " skipped" << std::endl;
            return false;
        }
        values.emplace_back(v);
    }
    return true;
}

}  // namespace

SettingsMap builtInSettings() { return {{"count", "10"}, {"interval", "500"}, {"days", "2"}, {"logdays", "2"}}; }

// The same keys as builtInSettings, with a lower count and a shorter interval.
SettingsMap quickCheckSettings() { return {{"days", "2"}, {"count", "6"}, {"interval", "300"}, {"logdays", "2"}}; }

// operator[] inserts an empty value for a missing key, which is why the map is not const here and
// in the writer.
const std::string& settingValue(SettingsMap& settings, const std::string& key) { return settings[key]; }

std::string settingsFilePath() { return joinPath(programDirectory(), "sorn.xml"); }

bool readSettingsFile(const std::string& path, SettingsMap& settings, SettingsLists lists) {
    std::string raw;
    if (!readWholeFile(path, raw)) return false;
    std::string text = decodeLegacyText(raw);
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) return false;
    const tinyxml2::XMLElement* root = doc.FirstChildElement();
    // A document without a root element fails before anything is changed.
    if (!root) return false;

    // An absent attribute leaves the current map value, so defaults set beforehand survive.
    if (const tinyxml2::XMLElement* cfg = firstChild(root, "CollectorCfg")) {
        for (const char* key : kCollectorKeys)
            if (const char* v = cfg->Attribute(key)) settings[key] = v;
        if (const char* v = cfg->Attribute(kConnectionKey)) settings[kConnectionKey] = v;
    }
    std::vector<std::string> values;
    if (const tinyxml2::XMLElement* logs = firstChild(root, "logs")) {
        // A present section replaces the list, even when every element in it is skipped.
        lists.logDirs.clear();
        for (const tinyxml2::XMLElement* e = logs->FirstChildElement(); e; e = e->NextSiblingElement())
            if (attributes(e, {"value"}, values)) lists.logDirs.push_back(values[0]);
    }
    if (const tinyxml2::XMLElement* fastLogs = firstChild(root, "fastLogs")) {
        lists.fastLogs.clear();
        // A type of "NLog" (case-sensitive) becomes kind 1 and any other type 0, matching what the
        // writer emits.
        for (const tinyxml2::XMLElement* e = fastLogs->FirstChildElement(); e; e = e->NextSiblingElement())
            if (attributes(e, {"name", "path", "type"}, values))
                lists.fastLogs.push_back({values[0], values[1], values[2] == "NLog" ? 1 : 0});
    } else {
        // Without the section, two defaults are appended to whatever the list already holds.
        lists.fastLogs.push_back({"IIS日志", "C:\\inetpub\\logs", 0});
        lists.fastLogs.push_back({"急诊客户端日志", "C:\\QZLogs", 1});
    }
    if (const tinyxml2::XMLElement* programs = firstChild(root, "fastPrograms")) {
        lists.fastPrograms.clear();
        for (const tinyxml2::XMLElement* e = programs->FirstChildElement(); e; e = e->NextSiblingElement())
            if (attributes(e, {"name", "label"}, values)) lists.fastPrograms.push_back({values[0], values[1]});
    } else {
        lists.fastPrograms.push_back({"FxOvix.Q7700.WinFormHost.exe", "急诊系统"});
        lists.fastPrograms.push_back({"usorn.exe", "运维工具软件"});
    }
    return true;
}

std::string settingsFileText(SettingsMap& settings, const SettingsLists& lists) {
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    out += "<root>\r\n";
    out += "<CollectorCfg";
    for (const char* key : kCollectorKeys) {
        out += ' ';
        out += key;
        // Only count is written with spaces around the equals sign; both forms parse the same.
        out += std::strcmp(key, "count") == 0 ? " = \"" : "=\"";
        // Every collector key is written; a missing one goes out as an empty value, which
        // settingValue also inserts into the map.
        out += escapeXml(settingValue(settings, key));
        out += '"';
    }
    if (holdsConnectionString(settings)) out += std::string(" ") + kConnectionKey + "=\"" + escapeXml(settings[kConnectionKey]) + '"';
    out += "/>\r\n";
    out += "<fastLogs>\r\n";
    for (const FastLog& log : lists.fastLogs) {
        out += "<log name=\"" + escapeXml(log.label) + "\" path=\"" + escapeXml(log.directory) + "\" type=\"" +
               (log.kind == 0 ? "IIS" : "NLog") + "\"/>\r\n";
    }
    out += "</fastLogs>\r\n";
    out += "<fastPrograms>\r\n";
    for (const FastProgram& program : lists.fastPrograms)
        out += "<log  name=\"" + escapeXml(program.program) + "\" label=\"" + escapeXml(program.label) + "\"/>\r\n";
    out += "</fastPrograms>\r\n";
    out += "<logs>\r\n";
    for (const std::string& dir : lists.logDirs) out += "<path value=\"" + escapeXml(dir) + "\"/>\r\n";
    out += "</logs>\r\n";
    out += "</root>\r\n";
    return out;
}

bool writeSettingsFile(const std::string& path, SettingsMap& settings, const SettingsLists& lists) {
    std::string text = settingsFileText(settings, lists);
    AtomicFile file(path);
    // A connection string may hold a password: such a file is its owner's only.
    unsigned mode = holdsConnectionString(settings) ? 0600 : 0666;
    // Evaluation short-circuits, so a failed open or write skips commit.
    return file.open(mode) && file.write(text.data(), text.size()) && file.commit(true);
}

}  // namespace usorn
