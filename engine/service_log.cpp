/*
 * Writes service log entries. Each entry is built in memory as time, space, text and line end,
 * then written with one fwrite to a file opened for appending; the progress adapter uses its own
 * path or the default one.
 */
#include "engine/service_log.h"

#include <cstdio>

#include "engine/check_data.h"
#include "platform/program_dir.h"

namespace usorn {

std::string serviceLogPath() { return joinPath(programDirectory(), "veySornSVC.log"); }

bool appendServiceLog(const std::string& text) { return appendServiceLog(serviceLogPath(), text); }

bool appendServiceLog(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return false;
    std::string entry = localTimeText();
    entry += ' ';
    entry += text;
    entry += "\r\n";
    bool ok = std::fwrite(entry.data(), 1, entry.size(), f) == entry.size();
    // A failing fclose also counts as a failure, since buffered bytes are written out at close.
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

void ServiceLogProgress::appendText(const std::string& text) {
    if (path_.empty())
        appendServiceLog(text);
    else
        appendServiceLog(path_, text);
}

}  // namespace usorn
