/*
 * Reads a crontab file line by line and keeps each job line as a CronEntry with its 1-based number
 * and text. It skips blank lines, comments and assignments. A line that fails to split or parse is
 * still kept, with parts or schedule left empty.
 */
#include "platform/crontab_file.h"

#include <fstream>

namespace usorn {

std::vector<CronEntry> readCrontabFile(const std::string& path, bool withUser) {
    std::vector<CronEntry> entries;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Lines ending in a carriage return (CRLF files) are read like plain ones.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        // A job starts with its minute field or an "@" shortcut; anything
        // else holding "=" sets a variable.
        const char c = line[first];
        const bool job = (c >= '0' && c <= '9') || c == '*' || c == '@';
        // A line starting with a digit, "*" or "@" counts as a job even if its command holds "=".
        if (!job && line.find('=') != std::string::npos) continue;
        CronEntry entry;
        entry.line = number;
        entry.text = line;
        entry.parts = splitCronLine(line, withUser);
        if (entry.parts) entry.schedule = CronExpression::parse(entry.parts->schedule);
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace usorn
