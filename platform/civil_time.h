#pragma once
// Calendar arithmetic on wall-clock time, and the search for the next instant
// whose local wall-clock time fits a pattern (cron lines and timer calendars
// both reduce to such a pattern). Wall-clock time is kept as "wall seconds":
// the seconds a UTC clock would count since 1970 if it showed that time.
#include <bitset>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace usorn {

struct CivilTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

bool isLeapYear(int year);
int daysInMonth(int year, int month);
// 0 = Sunday .. 6 = Saturday.
int weekdayOf(int year, int month, int day);

int64_t wallSeconds(const CivilTime& civil);
CivilTime civilFromWall(int64_t wall);

// The local wall-clock time of an instant (the TZ of the process), and the
// offset from UTC in effect at that instant.
int64_t localWallOf(time_t instant);
int64_t utcOffsetAt(time_t instant);

// "%d-%02d-%02d %02d:%02d:%02d" of the instant in local time; empty for an
// instant before 1970.
std::string localTimeTextOf(time_t instant);

// Which wall-clock times a schedule fires at.
struct CivilPattern {
    std::bitset<60> seconds;
    std::bitset<60> minutes;
    std::bitset<24> hours;
    std::bitset<13> months;  // 1..12
    // Whether a day (year, month, day, weekday 0 = Sunday) fits; months are
    // tested before this is asked.
    std::function<bool(int year, int month, int day, int weekday)> dayMatches;
    // A schedule at fixed hours and minutes runs once when clocks are put
    // back (the first time the wall-clock time occurs) and runs at the moment
    // of the change when clocks are put forward over its time. Any other
    // schedule follows the wall clock as it runs: a repeated hour fires
    // again, a skipped hour does not fire.
    bool fixedTime = false;
    // Evaluated in UTC instead of local time.
    bool utc = false;
};

// The first instant after `after` at which the pattern fires, searching at
// most `years` years ahead; none when it never fires in that span.
std::optional<time_t> nextPatternMatch(const CivilPattern& pattern, time_t after, int years = 100);

}  // namespace usorn
