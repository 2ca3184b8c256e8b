/*
 * Converts between seconds since the epoch, local wall-clock seconds and calendar fields, and
 * finds the next instant that fits a CivilPattern. Wall seconds are the instant plus the UTC
 * offset in effect then, counted as if every day had 86400 seconds. The pattern search walks wall
 * seconds within a stretch of constant offset and finds the exact second of each offset change, so
 * that it can step across skipped or repeated wall times.
 */
#include "platform/civil_time.h"

#include <algorithm>
#include <cstdio>

namespace usorn {

namespace {

constexpr int64_t kDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int m, int d) {
    // Years are counted from March, so the leap day falls at the end. For 1970-01-01: y = 1969,
    // doy = 306, era = 4, yoe = 369, doe = 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2 ? 1 : 0;
    // Subtracting 399 makes the division round down for negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March: 0 to 9 are March to December, 10 and 11 are January and
    // February of the next year.
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// Example: floorDiv(-1, 86400) = 0 - 1 = -1, so wall second -1 falls on 1969-12-31 at 23:59:59.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

int64_t offsetFor(const CivilPattern& pattern, time_t instant) {
    return pattern.utc ? 0 : utcOffsetAt(instant);
}

// The first wall-clock time at or after `wall` and before `limit` that fits.
std::optional<int64_t> nextMatchingWall(const CivilPattern& p, int64_t wall, int64_t limit) {
    // An empty set can never match. A missing dayMatches accepts every day. months is indexed 1 to
    // 12 and hours 0 to 23.
    if (p.seconds.none() || p.minutes.none() || p.hours.none() || p.months.none()) return std::nullopt;
    while (wall < limit) {
        const CivilTime c = civilFromWall(wall);
        if (!p.months[c.month]) {
            const int year = c.month == 12 ? c.year + 1 : c.year;
            const int month = c.month == 12 ? 1 : c.month + 1;
            // Jumps to 00:00:00 on the 1st of the next month, wrapping from December into January
            // of the next year.
            wall = wallSeconds({year, month, 1, 0, 0, 0});
            continue;
        }
        const int64_t secondOfDay = c.hour * 3600 + c.minute * 60 + c.second;
        if (p.dayMatches && !p.dayMatches(c.year, c.month, c.day, weekdayOf(c.year, c.month, c.day))) {
            // Jumps to the next midnight; for example, at 01:00 secondOfDay is 3600 and wall
            // advances by 82800.
            wall += kDay - secondOfDay;
            continue;
        }
        if (!p.hours[c.hour]) {
            wall += 3600 - (c.minute * 60 + c.second);
            continue;
        }
        if (!p.minutes[c.minute]) {
            wall += 60 - c.second;
            continue;
        }
        if (!p.seconds[c.second]) {
            ++wall;
            continue;
        }
        return wall;
    }
    return std::nullopt;
}

// The first instant in (from, to] whose UTC offset differs from `offset`
// (the offset in effect at `from`). Offsets are probed a week apart, which
// no time zone's changes come closer than.
std::optional<time_t> firstOffsetChange(const CivilPattern& p, time_t from, time_t to, int64_t offset) {
    // A UTC pattern has no offset changes.
    if (p.utc) return std::nullopt;
    constexpr time_t kProbe = 7 * kDay;
    time_t lo = from;
    while (lo < to) {
        time_t hi = std::min<time_t>(lo + kProbe, to);
        if (utcOffsetAt(hi) != offset) {
            // While narrowing, lo keeps the old offset and hi a different one until they are one
            // second apart, so hi is the first changed second.
            while (hi - lo > 1) {
                const time_t mid = lo + (hi - lo) / 2;
                if (utcOffsetAt(mid) != offset)
                    hi = mid;
                else
                    lo = mid;
            }
            return hi;
        }
        lo = hi;
    }
    return std::nullopt;
}

}  // namespace

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

int weekdayOf(int year, int month, int day) {
    const int64_t days = daysFromCivil(year, month, day);
    // days % 7 lies in -6 to 6, and adding 11 keeps the sum positive. The result is 0 for Sunday
    // up to 6 for Saturday; day -1 gives 10 % 7 = 3, a Wednesday.
    return static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
}

int64_t wallSeconds(const CivilTime& c) {
    return daysFromCivil(c.year, c.month, c.day) * kDay + c.hour * 3600 + c.minute * 60 + c.second;
}

CivilTime civilFromWall(int64_t wall) {
    CivilTime c;
    const int64_t days = floorDiv(wall, kDay);
    // Because of the floor division, rest always lies in [0, 86400), even for wall times before
    // 1970.
    int64_t rest = wall - days * kDay;
    civilFromDays(days, c.year, c.month, c.day);
    c.hour = static_cast<int>(rest / 3600);
    rest %= 3600;
    c.minute = static_cast<int>(rest / 60);
    c.second = static_cast<int>(rest % 60);
    return c;
}

int64_t utcOffsetAt(time_t instant) {
    struct tm local {};
    // When localtime_r fails, the offset is taken as 0, as for UTC.
    if (!localtime_r(&instant, &local)) return 0;
    return local.tm_gmtoff;
}

int64_t localWallOf(time_t instant) { return static_cast<int64_t>(instant) + utcOffsetAt(instant); }

std::string localTimeTextOf(time_t instant) {
    struct tm local {};
    // A negative instant or a failed conversion gives empty text.
    if (instant < 0 || !localtime_r(&instant, &local)) return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::optional<time_t> nextPatternMatch(const CivilPattern& pattern, time_t after, int years) {
    // Each year counts as 366 days, so the horizon covers a whole leap year.
    const time_t horizon = after + static_cast<time_t>(years) * 366 * kDay;
    time_t t = after + 1;
    if (pattern.fixedTime && !pattern.utc) {
        // Inside the hour repeated after clocks were put back, a fixed time
        // has already had its turn: start after the repetition.
        constexpr time_t kLookBack = 3 * 3600;
        const int64_t before = utcOffsetAt(t - kLookBack);
        const int64_t now = utcOffsetAt(t);
        // The offset fell within the last three hours, so clocks went back. Example: with before =
        // 7200 and now = 3600, a start less than an hour after the change moves to change + 3600,
        // past the repeated wall hour.
        if (before > now) {
            const std::optional<time_t> change = firstOffsetChange(pattern, t - kLookBack, t, before);
            if (change && t < *change + static_cast<time_t>(before - now)) t = *change + static_cast<time_t>(before - now);
        }
    }
    while (t < horizon) {
        // Within one stretch of constant offset the wall clock runs evenly.
        const int64_t offset = offsetFor(pattern, t);
        const std::optional<int64_t> wall = nextMatchingWall(pattern, t + offset, horizon + offset + kDay);
        if (!wall) return std::nullopt;
        const time_t candidate = static_cast<time_t>(*wall - offset);
        const std::optional<time_t> change = firstOffsetChange(pattern, t, candidate, offset);
        // No offset change lies between t and the candidate, so the wall time maps back to this
        // instant exactly; past the horizon the result is none.
        if (!change) return candidate < horizon ? std::optional<time_t>(candidate) : std::nullopt;
        const int64_t newOffset = offsetFor(pattern, *change);
        if (newOffset > offset) {
            // Clocks put forward: wall times [change + offset, change + newOffset) never occur.
            if (pattern.fixedTime && nextMatchingWall(pattern, *change + offset, *change + newOffset)) return *change;
            t = *change;
        } else {
            // Clocks put back: the wall times from change + newOffset on occur a second time.
            t = pattern.fixedTime ? *change + static_cast<time_t>(offset - newOffset) : *change;
        }
    }
    return std::nullopt;
}

}  // namespace usorn
