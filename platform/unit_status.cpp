/*
 * Turns the output of systemctl show into a map from unit id to status. querySystemdUnits runs
 * systemctl with a fixed property list and unix timestamps, then hands the captured text to
 * parseUnitShowOutput. That function splits the text into blocks separated by blank lines and
 * fills one UnitStatus per block, keyed by its Id. Timestamps arrive as "@seconds" and pass
 * through parseUnixStamp, so unset or zero times become no value.
 */
#include "platform/unit_status.h"

#include <cstdlib>

#include "platform/process_runner.h"

namespace usorn {

namespace {

// "@1765612621" (seconds since 1970); anything else, "n/a" and 0 included,
// is no time.
std::optional<time_t> parseUnixStamp(const std::string& value) {
    // Needs at least the "@" and one more character, so "", "@" and "n/a" fail here.
    if (value.size() < 2 || value[0] != '@') return std::nullopt;
    char* end = nullptr;
    const long long seconds = std::strtoll(value.c_str() + 1, &end, 10);
    // No digits after "@", or a count that is not positive, means no time, so "@0" gives nullopt;
    // any text after the digits is ignored.
    if (end == value.c_str() + 1 || seconds <= 0) return std::nullopt;
    return static_cast<time_t>(seconds);
}

}  // namespace

std::map<std::string, UnitStatus> parseUnitShowOutput(const std::string& output) {
    std::map<std::string, UnitStatus> units;
    std::string id;
    UnitStatus status;
    // flush stores the finished block under its Id and resets for the next one; a block without an
    // Id line is dropped, and a repeated Id keeps the later block.
    auto flush = [&] {
        if (!id.empty()) units[id] = status;
        id.clear();
        status = UnitStatus();
    };
    size_t start = 0;
    // The <= lets the loop read a last line that has no newline. For "Id=a\n" the second pass
    // reads an empty line at end == size, which flushes and stops.
    while (start <= output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        if (line.empty()) {
            flush();
            if (end == output.size()) break;
            continue;
        }
        const size_t eq = line.find('=');
        // Lines without "=" are skipped; the value keeps everything after the first "=", so it may
        // itself contain "=".
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "Id")
            id = value;
        else if (key == "UnitFileState")
            status.unitFileState = value;
        else if (key == "ActiveState")
            status.activeState = value;
        else if (key == "SubState")
            status.subState = value;
        else if (key == "Triggers")
            status.triggers = value;
        else if (key == "LastTriggerUSec")
            status.lastTrigger = parseUnixStamp(value);
        else if (key == "NextElapseUSecRealtime")
            status.nextElapse = parseUnixStamp(value);
        // The text ended without a newline, so no empty line will follow to flush this block.
        if (end == output.size()) {
            flush();
            break;
        }
    }
    return units;
}

std::map<std::string, UnitStatus> querySystemdUnits(const std::vector<std::string>& units) {
    if (units.empty()) return {};
    std::vector<std::string> argv = {"systemctl",
                                     "show",
                                     "--timestamp=unix",
                                     "--property=Id,UnitFileState,ActiveState,SubState,Triggers,LastTriggerUSec,"
                                     "NextElapseUSecRealtime",
                                     "--"};
    // The "--" keeps a unit name that starts with "-" from being read as an option.
    argv.insert(argv.end(), units.begin(), units.end());
    std::optional<CapturedRun> run = runCaptured(argv);
    // A failed start or a non-zero exit gives an empty map, the same as no known units; partial
    // output is not parsed.
    if (!run || run->exitCode != 0) return {};
    return parseUnitShowOutput(run->output);
}

}  // namespace usorn
