/*
 * Records, for each (user, command) pair, the latest start that cron logged. readCronRunLog feeds
 * addLine each syslog line holding " CRON[" and each journal line. addLine cuts out the user and
 * command and tries three timestamp forms in turn, and lastRun looks the pair up in the map.
 * Stamps without an offset are read as local time through mktime. The traditional form also needs
 * `now` to choose its year.
 */
#include "platform/cron_run_log.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/civil_time.h"
#include "platform/process_runner.h"

namespace usorn {

namespace {

// Reads exactly `count` digits at pos. It fails if the text ends early or holds a non-digit, and
// `value` may be partly written on failure.
bool readDigits(std::string_view text, size_t pos, size_t count, int& value) {
    if (pos + count > text.size()) return false;
    value = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Local wall time to an instant; the earlier one when the time is repeated.
time_t instantOfLocal(const CivilTime& civil) {
    struct tm t {};
    t.tm_year = civil.year - 1900;
    t.tm_mon = civil.month - 1;
    t.tm_mday = civil.day;
    t.tm_hour = civil.hour;
    t.tm_min = civil.minute;
    t.tm_sec = civil.second;
    // -1 lets mktime decide whether daylight saving applies at that wall time.
    t.tm_isdst = -1;
    return mktime(&t);
}

// "2026-12-13T08:17:01.123456+01:00"
std::optional<time_t> parseIsoStamp(std::string_view s) {
    CivilTime c;
    // The date and time must sit at fixed places in the first 19 characters, as
    // "YYYY-MM-DDTHH:MM:SS".
    if (s.size() < 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
    if (!readDigits(s, 0, 4, c.year) || !readDigits(s, 5, 2, c.month) || !readDigits(s, 8, 2, c.day) ||
        !readDigits(s, 11, 2, c.hour) || !readDigits(s, 14, 2, c.minute) || !readDigits(s, 17, 2, c.second))
        return std::nullopt;
    size_t pos = 19;
    // Fractional seconds are skipped and dropped.
    if (pos < s.size() && s[pos] == '.')
        for (++pos; pos < s.size() && s[pos] >= '0' && s[pos] <= '9';) ++pos;
    // With "Z", the wall seconds already count UTC seconds.
    if (pos < s.size() && s[pos] == 'Z') return static_cast<time_t>(wallSeconds(c));
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        int hours = 0;
        int minutes = 0;
        // Both "+0100" and "+01:00" are accepted. For 08:17:01+01:00, hours 1 gives an offset of
        // 3600, so the instant is 07:17:01 UTC.
        const bool colon = pos + 3 < s.size() && s[pos + 3] == ':';
        if (!readDigits(s, pos + 1, 2, hours) || !readDigits(s, pos + (colon ? 4 : 3), 2, minutes))
            return std::nullopt;
        const int64_t offset = (hours * 3600 + minutes * 60) * (s[pos] == '-' ? -1 : 1);
        return static_cast<time_t>(wallSeconds(c) - offset);
    }
    // A stamp with no zone suffix is local time.
    return instantOfLocal(c);
}

// "1765612621.123456 host CRON[...]"
std::optional<time_t> parseSecondsStamp(std::string_view s) {
    size_t end = 0;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
    // The count must be 9 to 12 digits followed by '.' or ' '; the journal's "1765612621.123456"
    // has 10. That bound also keeps stoll from overflowing.
    if (end < 9 || end > 12 || end >= s.size() || (s[end] != '.' && s[end] != ' ')) return std::nullopt;
    return static_cast<time_t>(std::stoll(std::string(s.substr(0, end))));
}

// "Dec 13 08:17:01"
std::optional<time_t> parseTraditionalStamp(std::string_view s, time_t now) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The month name is at 0..2, the day at 4..5 and the time at 7..14; a space-padded day like "
    // 3" still reads, because atoi skips the space.
    if (s.size() < 15 || s[3] != ' ' || s[9] != ':' || s[12] != ':') return std::nullopt;
    CivilTime c;
    c.month = 0;
    for (int m = 0; m < 12; ++m)
        if (s.substr(0, 3) == months[m]) c.month = m + 1;
    const std::string day(s.substr(4, 2));
    if (c.month == 0 || !readDigits(s, 7, 2, c.hour) || !readDigits(s, 10, 2, c.minute) ||
        !readDigits(s, 13, 2, c.second))
        return std::nullopt;
    c.day = std::atoi(day.c_str());
    if (c.day < 1 || c.day > 31) return std::nullopt;
    c.year = civilFromWall(localWallOf(now)).year;
    time_t t = instantOfLocal(c);
    // Example: on 2 January, "Dec 31 23:00:00" placed in the current year lies almost a year
    // ahead, so the previous year is used.
    if (t > now + 86400) {
        --c.year;
        t = instantOfLocal(c);
    }
    return t;
}

}  // namespace

// Any line without the "CRON[...]: (user) CMD (command)" shape is ignored, and so is one whose
// time cannot be read. The command runs to the final ")", so parentheses inside it survive. When a
// pair repeats, the later time is kept.
void CronRunLog::addLine(std::string_view line, time_t now) {
    size_t tag = line.find(" CRON[");
    if (tag == std::string_view::npos) return;
    size_t open = line.find("]: (", tag);
    if (open == std::string_view::npos) return;
    size_t userStart = open + 4;
    size_t userEnd = line.find(") CMD (", userStart);
    if (userEnd == std::string_view::npos) return;
    std::string_view command = line.substr(userEnd + 7);
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.remove_suffix(1);
    if (command.empty() || command.back() != ')') return;
    command.remove_suffix(1);

    // Every parser reads its stamp from the start of the line.
    std::optional<time_t> when = parseIsoStamp(line);
    if (!when) when = parseSecondsStamp(line);
    if (!when) when = parseTraditionalStamp(line, now);
    if (!when) return;
    auto key = std::make_pair(std::string(line.substr(userStart, userEnd - userStart)), std::string(command));
    auto it = lastRuns_.find(key);
    if (it == lastRuns_.end())
        lastRuns_.emplace(std::move(key), *when);
    else if (*when > it->second)
        it->second = *when;
}

std::optional<time_t> CronRunLog::lastRun(const std::string& user, const std::string& command) const {
    auto it = lastRuns_.find(std::make_pair(user, command));
    if (it == lastRuns_.end()) return std::nullopt;
    return it->second;
}

// Journal lines come in short-unix form, so parseSecondsStamp reads them. --since is 31 days
// before now, written as local-time text. A failed or non-zero run leaves only the syslog data.
CronRunLog readCronRunLog(const TaskSources& sources, time_t now) {
    CronRunLog log;
    for (const std::string& path : sources.syslogFiles) {
        std::ifstream in(path, std::ios::binary);
        std::string line;
        while (std::getline(in, line))
            if (line.find(" CRON[") != std::string::npos) log.addLine(line, now);
    }
    if (sources.readJournal && !findExecutable("journalctl").empty()) {
        const time_t since = now - 31 * 86400;
        const std::string sinceText = localTimeTextOf(since);
        std::optional<CapturedRun> run = runCaptured(std::vector<std::string>{
            "journalctl", "--no-pager", "--quiet", "--output=short-unix", "--identifier=CRON", "--since=" + sinceText});
        if (run && run->exitCode == 0) {
            size_t start = 0;
            const std::string& out = run->output;
            while (start < out.size()) {
                size_t end = out.find('\n', start);
                // A last line with no newline is still taken.
                if (end == std::string::npos) end = out.size();
                log.addLine(std::string_view(out).substr(start, end - start), now);
                start = end + 1;
            }
        }
    }
    return log;
}

}  // namespace usorn
