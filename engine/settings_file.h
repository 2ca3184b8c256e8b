#pragma once
// The settings file "sorn.xml" in the program directory: the scalar settings
// of the settings map and the three lists the engine keeps.
#include <cstdint>
#include <string>
#include <vector>

#include "collectors/collector.h"

namespace usorn {

// A log source offered by the quick log analysis.
struct FastLog {
    std::string label;
    std::string directory;
    int32_t kind = 0;  // 0 web server (IIS) log, 1 application log
};

// A program offered by the process check.
struct FastProgram {
    std::string program;  // executable file name
    std::string label;
};

// The engine's lists, as the settings file reads and writes them.
struct SettingsLists {
    std::vector<FastLog>& fastLogs;
    std::vector<FastProgram>& fastPrograms;
    std::vector<std::string>& logDirs;
};

// The settings every process starts with: count 10, interval 500, days 2,
// logdays 2.
SettingsMap builtInSettings();
// What a quick check copies over the whole settings map: days 2, count 6,
// interval 300, logdays 2.
SettingsMap quickCheckSettings();

// The map's text for the key; a missing key is inserted empty.
const std::string& settingValue(SettingsMap& settings, const std::string& key);

// "sorn.xml" in the program directory.
std::string settingsFilePath();

// Loads the file into the map and the lists. False, with nothing changed,
// when the file cannot be read or parsed. A file that is not valid UTF-8
// (the Windows edition writes GB2312) is decoded as GB18030.
bool readSettingsFile(const std::string& path, SettingsMap& settings, SettingsLists lists);

// The file's text: UTF-8, CR LF line ends, values XML-escaped. Keys the
// file needs that the map lacks are added to it empty.
std::string settingsFileText(SettingsMap& settings, const SettingsLists& lists);

// Writes settingsFileText to the path through a temporary file; false when
// it cannot be written.
bool writeSettingsFile(const std::string& path, SettingsMap& settings, const SettingsLists& lists);

}  // namespace usorn
