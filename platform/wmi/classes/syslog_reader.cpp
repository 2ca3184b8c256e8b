/*
 * Parses syslog text lines into SystemLogEvent records and delivers the events newest first.
 * parseSyslogLine tries the RFC 3339 timestamp, then the classic "Mon dd hh:mm:ss" form, then
 * splits host, tag and pid and judges the priority from the message's words. readSyslogEvents
 * picks /var/log/syslog, or else /var/log/messages, together with its ".1" rotation. It marks
 * kernel, systemd-prefixed and known-service tags as system origin and fills in the facility. It
 * keeps every event at or after `since` in memory, then sorts them by time and microseconds,
 * newest first, before handing each one to fn.
 */
#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include "platform/wmi/classes/source_files.h"
#include "platform/wmi/classes/system_log.h"
#include "platform/wmi/classes/systemd_units.h"
#include "platform/wmi/wmi_value.h"

namespace usorn {

namespace {

// Passes each char through unsigned char, because std::tolower is undefined for negative values
// other than EOF.
std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Reads exactly `count` digits. pos moves only on success; a failure can leave a partial value in
// out. Example: "2026-" with count 4 gives 2026, and pos advances by 4.
bool readDigits(std::string_view text, size_t& pos, size_t count, int& out) {
    if (pos + count > text.size()) return false;
    out = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    pos += count;
    return true;
}

bool expect(std::string_view text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

// "2026-12-13T08:17:40[.ffffff](+hh:mm|Z)"
bool parseRfc3339(std::string_view text, size_t& pos, int64_t& seconds, int& micros) {
    // Each helper advances pos as it succeeds, so a failure leaves pos mid-text; the caller resets
    // it before trying the classic form.
    int year, month, day, hour, minute, second;
    if (!readDigits(text, pos, 4, year) || !expect(text, pos, '-') || !readDigits(text, pos, 2, month) ||
        !expect(text, pos, '-') || !readDigits(text, pos, 2, day) || !expect(text, pos, 'T') ||
        !readDigits(text, pos, 2, hour) || !expect(text, pos, ':') || !readDigits(text, pos, 2, minute) ||
        !expect(text, pos, ':') || !readDigits(text, pos, 2, second))
        return false;
    micros = 0;
    // Keeps the first six fraction digits and scales shorter fractions up: ".12" gives 12, then
    // times 10 four times, which is 120000. Digits past the sixth are consumed but dropped, so
    // ".1234567" gives 123456.
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        int digits = 0;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            if (digits < 6) micros = micros * 10 + (text[pos] - '0');
            ++digits;
            ++pos;
        }
        for (; digits < 6; ++digits) micros *= 10;
    }
    // The zone offset is in minutes, and "Z" means 0. A timestamp with no zone is rejected.
    int offset = 0;
    if (pos < text.size() && text[pos] == 'Z') {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        bool negative = text[pos++] == '-';
        int oh, om;
        if (!readDigits(text, pos, 2, oh) || !expect(text, pos, ':') || !readDigits(text, pos, 2, om)) return false;
        // Example: "-05:30" gives -(5*60+30) = -330.
        offset = (oh * 60 + om) * (negative ? -1 : 1);
    } else {
        return false;
    }
    // Formats the fields with a +000 suffix, so parseCimDatetime reads them as UTC; only the first
    // member of its result is used.
    char cim[32];
    std::snprintf(cim, sizeof cim, "%04d%02d%02d%02d%02d%02d.000000+000", year, month, day, hour, minute, second);
    auto utc = parseCimDatetime(cim);
    if (!utc) return false;
    // Subtracting the offset turns local wall time into UTC: 08:00+02:00 is 08:00 minus 120
    // minutes, which is 06:00 UTC.
    seconds = utc->first - int64_t{offset} * 60;
    return true;
}

// "Dec 13 08:17:40" in local time, year chosen so that it is not in the future.
bool parseClassic(std::string_view text, size_t& pos, std::time_t now, int64_t& seconds) {
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // "Dec 13 08:17:40" is 15 characters, the shortest the fixed-width reads below can take.
    if (text.size() < pos + 15) return false;
    int month = -1;
    for (int i = 0; i < 12; ++i)
        if (text.substr(pos, 3) == months[i]) month = i;
    if (month < 0 || text[pos + 3] != ' ') return false;
    pos += 4;
    // Skips the padding space of single-digit days ("Dec  3").
    if (text[pos] == ' ') ++pos;
    int day = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) day = day * 10 + (text[pos++] - '0');
    int hour, minute, second;
    if (!expect(text, pos, ' ') || !readDigits(text, pos, 2, hour) || !expect(text, pos, ':') ||
        !readDigits(text, pos, 2, minute) || !expect(text, pos, ':') || !readDigits(text, pos, 2, second))
        return false;
    std::tm nowTm{};
    localtime_r(&now, &nowTm);
    // Tries this year, then last year, and takes the first result no more than a day past now.
    // Example: on Jan 2, "Dec 31" of this year lies far ahead, so last year is taken. If both
    // years fail, seconds keeps last year's value.
    for (int year = nowTm.tm_year; year >= nowTm.tm_year - 1; --year) {
        std::tm tm{};
        tm.tm_year = year;
        tm.tm_mon = month;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        // -1 lets mktime work out daylight saving for that date.
        tm.tm_isdst = -1;
        std::time_t t = std::mktime(&tm);
        seconds = t;
        if (t <= now + 86400) return true;
    }
    return true;
}

}  // namespace

// Matches substrings case-insensitively and checks error words before "warn", so "warning: mount
// failed" gets 3.
int judgedPriority(const std::string& message) {
    std::string text = lowered(message);
    for (const char* word : {"emerg", "panic", "fatal", "crit", "error", "fail", "segfault", "out of memory"})
        if (text.find(word) != std::string::npos) return 3;
    if (text.find("warn") != std::string::npos) return 4;
    return 6;
}

std::optional<SystemLogEvent> parseSyslogLine(const std::string& line, std::time_t now) {
    SystemLogEvent event;
    size_t pos = 0;
    if (!parseRfc3339(line, pos, event.time, event.micros)) {
        // The failed RFC 3339 attempt may have moved pos and set micros, so both are reset.
        pos = 0;
        event.micros = 0;
        if (!parseClassic(line, pos, now, event.time)) return std::nullopt;
    }
    // host, then "tag[pid]:" or "tag:"
    if (!expect(line, pos, ' ')) return std::nullopt;
    size_t hostEnd = line.find(' ', pos);
    if (hostEnd == std::string::npos) return std::nullopt;
    pos = hostEnd + 1;
    // The tag ends at the first ": ". If a space comes earlier, the line has no tag and the rest
    // becomes the whole message.
    size_t colon = line.find(": ", pos);
    size_t tagEnd = line.find(' ', pos);
    if (colon == std::string::npos || (tagEnd != std::string::npos && tagEnd < colon)) {
        event.message = line.substr(pos);
    } else {
        std::string tag = line.substr(pos, colon - pos);
        size_t bracket = tag.find('[');
        if (bracket != std::string::npos && tag.back() == ']') {
            // Strips the brackets: for "sshd[42]" the size is 8 and the bracket is at 4, so 8-4-2
            // = 2 characters give "42".
            event.pid = tag.substr(bracket + 1, tag.size() - bracket - 2);
            tag.resize(bracket);
        }
        event.source = tag;
        event.message = line.substr(colon + 2);
    }
    event.priority = judgedPriority(event.message);
    // Only a "kernel" tag is settled here. readSyslogEvents decides other sources later, using the
    // service list.
    event.systemOrigin = event.source == "kernel";
    if (event.systemOrigin) event.facility = 0;
    return event;
}

void readSyslogEvents(const SystemSource& source, int64_t since, const std::function<void(SystemLogEvent&&)>& fn) {
    std::vector<std::string> files;
    // The first base that exists wins, and only it and its ".1" are read. A missing ".1" fails
    // readTextFile and is skipped.
    for (const char* base : {"/var/log/syslog", "/var/log/messages"}) {
        if (!pathExists(source.path(base))) continue;
        files = {base, std::string(base) + ".1"};
        break;
    }
    if (files.empty()) return;
    // Programs that run as system services count as system sources.
    std::vector<std::string> services;
    for (const ServiceUnit& unit : readServiceUnits(source)) services.push_back(serviceShortName(unit.unitName));
    std::time_t now = source.currentTime();
    std::vector<SystemLogEvent> events;
    for (const std::string& file : files) {
        auto text = readTextFile(source.path(file));
        if (!text) continue;
        for (const std::string& line : splitLines(*text)) {
            auto event = parseSyslogLine(line, now);
            // The `since` filter runs per line before sorting, so older lines never enter the
            // buffer.
            if (!event || event->time < since) continue;
            if (!event->systemOrigin)
                event->systemOrigin = startsWith(event->source, "systemd") ||
                                      std::find(services.begin(), services.end(), event->source) != services.end();
            // The kernel already has facility 0. Other system sources get 3 and everything else
            // gets 1.
            if (event->facility < 0) event->facility = event->systemOrigin ? 3 : 1;
            events.push_back(std::move(*event));
        }
    }
    // Newest first. A stable sort keeps file and line order among equal timestamps.
    std::stable_sort(events.begin(), events.end(), [](const SystemLogEvent& a, const SystemLogEvent& b) {
        return std::tie(a.time, a.micros) > std::tie(b.time, b.micros);
    });
    for (SystemLogEvent& event : events) fn(std::move(event));
}

}  // namespace usorn
