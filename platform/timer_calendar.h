#pragma once
// A timer's calendar expression: "[weekdays] [year-month-day] [hh:mm[:ss]]
// [UTC]" with "*", lists (","), ranges (".."), repetitions ("/") and days
// counted from the end of the month ("~"), or one of the shorthands
// (minutely, hourly, daily, weekly, monthly, quarterly, semiannually,
// yearly, annually).
#include <ctime>
#include <optional>
#include <string_view>

#include "platform/civil_time.h"

namespace usorn {

class CalendarSpec {
public:
    // None for a text this parser does not understand (time zones other
    // than UTC among them).
    static std::optional<CalendarSpec> parse(std::string_view text);

    // The first elapse after the instant; none when it never elapses again.
    std::optional<time_t> nextElapse(time_t after) const;

private:
    CivilPattern pattern_;
};

}  // namespace usorn
