/*
 * Parses a calendar expression into a CivilPattern. Its bit sets hold the selected months, hours,
 * minutes and seconds, and its dayMatches closure checks weekday, year and day of month. parse
 * splits the text at blanks, strips a trailing UTC or GMT and expands a lone shorthand. It then
 * reads an optional weekday token, an optional date token and an optional time token in that
 * order, and a leftover token fails the whole text. nextElapse passes the pattern to
 * nextPatternMatch.
 */
#include "platform/timer_calendar.h"

#include <bitset>
#include <cctype>
#include <charconv>
#include <string>
#include <vector>

#include "platform/proc_text.h"

namespace usorn {

namespace {

// A named year must lie in this span, which also sizes the year bit set at 230 bits.
constexpr int kFirstYear = 1970;
constexpr int kLastYear = 2199;

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Only a whole decimal number passes: empty text, trailing characters or a value that does not fit
// an int give none; a leading minus parses, but every caller's range rejects it.
std::optional<int> parseNumber(std::string_view text) {
    int value = 0;
    if (text.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// One component ("*", "5", "1..5", "0/15", "8..18/2", lists of these):
// calls set(value) for every value in [low, high] it selects.
template <typename Set>
bool parseComponent(std::string_view text, int low, int high, Set set) {
    for (std::string_view item : splitOn(text, ',')) {
        int step = 0;
        size_t slash = item.find('/');
        std::string_view range = item.substr(0, slash);
        if (slash != std::string_view::npos) {
            std::optional<int> s = parseNumber(item.substr(slash + 1));
            if (!s || *s < 1) return false;
            step = *s;
        }
        // A step without ".." runs a single start to the field's end: with low 0 and high 59,
        // "0/15" selects 0, 15, 30 and 45, "5" selects only 5, and "8..18/2" selects 8, 10, ...,
        // 18.
        int first = low;
        int last = high;
        if (range != "*") {
            size_t dots = range.find("..");
            std::optional<int> a = parseNumber(range.substr(0, dots));
            if (!a) return false;
            first = *a;
            if (dots != std::string_view::npos) {
                std::optional<int> b = parseNumber(range.substr(dots + 2));
                if (!b) return false;
                last = *b;
            } else if (step == 0) {
                last = first;
            }
        }
        // An inverted range or a bound outside [low, high] fails the component; bits set by
        // earlier items stay set, but parse then returns none.
        if (first < low || last > high || first > last) return false;
        for (int v = first; v <= last; v += step == 0 ? 1 : step) set(v);
    }
    return true;
}

std::optional<int> weekdayNumber(std::string_view name) {
    static const char* const shortNames[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    static const char* const longNames[] = {"sunday",   "monday", "tuesday", "wednesday",
                                            "thursday", "friday", "saturday"};
    const std::string lower = lowerCase(name);
    for (int i = 0; i < 7; ++i)
        if (lower == shortNames[i] || lower == longNames[i]) return i;
    return std::nullopt;
}

bool parseWeekdays(std::string_view text, std::bitset<7>& weekdays) {
    // Accepts "Mon", "Mon..Fri" or "Mon-Fri", matching names case-insensitively; the bits are
    // numbered from Sunday as 0.
    for (std::string_view item : splitOn(text, ',')) {
        size_t dots = item.find("..");
        size_t width = 2;
        if (dots == std::string_view::npos) {
            dots = item.find('-');
            width = 1;
        }
        std::optional<int> a = weekdayNumber(item.substr(0, dots));
        if (!a) return false;
        if (dots == std::string_view::npos) {
            weekdays.set(*a);
            continue;
        }
        std::optional<int> b = weekdayNumber(item.substr(dots + width));
        if (!b) return false;
        // Weeks run Monday to Sunday: "Fri..Sun" is Friday, Saturday, Sunday.
        const int from = (*a + 6) % 7;
        const int to = (*b + 6) % 7;
        // Fri..Sun becomes 4..6 and sets bits 5, 6 and 0; Sun..Mon becomes 6..0 and fails.
        if (from > to) return false;
        for (int d = from; d <= to; ++d) weekdays.set((d + 1) % 7);
    }
    return true;
}

struct DateParts {
    // anyYear holds until a year is given; days is indexed 1 to 31 and counts from the month's end
    // when daysFromEnd is set.
    bool anyYear = true;
    std::bitset<kLastYear - kFirstYear + 1> years;
    std::bitset<32> days;
    bool daysFromEnd = false;
};

bool parseDate(std::string_view text, DateParts& date, std::bitset<13>& months) {
    // year-month-day, month-day, either with "~" before the day.
    size_t tilde = text.find('~');
    std::string_view dayText;
    std::string_view front;
    if (tilde != std::string_view::npos) {
        date.daysFromEnd = true;
        dayText = text.substr(tilde + 1);
        front = text.substr(0, tilde);
    } else {
        size_t dash = text.rfind('-');
        if (dash == std::string_view::npos) return false;
        dayText = text.substr(dash + 1);
        front = text.substr(0, dash);
    }
    // A date without a year matches any year: "*-02~03" yields day "03", front "*-02", year "*"
    // and month "02".
    std::string_view yearText = "*";
    std::string_view monthText = front;
    size_t dash = front.find('-');
    if (dash != std::string_view::npos) {
        yearText = front.substr(0, dash);
        monthText = front.substr(dash + 1);
    }
    if (yearText != "*") {
        date.anyYear = false;
        if (!parseComponent(yearText, kFirstYear, kLastYear, [&](int y) { date.years.set(y - kFirstYear); }))
            return false;
    }
    return parseComponent(monthText, 1, 12, [&](int m) { months.set(m); }) &&
           parseComponent(dayText, 1, 31, [&](int d) { date.days.set(d); });
}

bool parseTime(std::string_view text, CivilPattern& p) {
    std::vector<std::string_view> parts = splitOn(text, ':');
    // Two or three colon parts only, and missing seconds mean second 0, so "8:30" selects
    // 08:30:00.
    if (parts.size() < 2 || parts.size() > 3) return false;
    std::string_view secondText = parts.size() == 3 ? parts[2] : std::string_view("00");
    // Fractions of a second are below what a run time shows.
    size_t point = secondText.find('.');
    // "15.5" is cut to "15" only when the seconds contain no "*", "," or "/".
    if (point != std::string_view::npos && secondText.find_first_of("*,/") == std::string_view::npos)
        secondText = secondText.substr(0, point);
    return parseComponent(parts[0], 0, 23, [&](int h) { p.hours.set(h); }) &&
           parseComponent(parts[1], 0, 59, [&](int m) { p.minutes.set(m); }) &&
           parseComponent(secondText, 0, 59, [&](int s) { p.seconds.set(s); });
}

std::string_view expandShorthand(const std::string& lower) {
    static const struct {
        const char* name;
        const char* spec;
    } shorthands[] = {
        {"minutely", "*-*-* *:*:00"},          {"hourly", "*-*-* *:00:00"},
        {"daily", "*-*-* 00:00:00"},           {"monthly", "*-*-01 00:00:00"},
        {"weekly", "Mon *-*-* 00:00:00"},      {"yearly", "*-01-01 00:00:00"},
        {"annually", "*-01-01 00:00:00"},      {"quarterly", "*-01,04,07,10-01 00:00:00"},
        {"semiannually", "*-01,07-01 00:00:00"},
    };
    for (const auto& s : shorthands)
        if (lower == s.name) return s.spec;
    return {};
}

// Splits at runs of whitespace and drops empty pieces, so blank text gives no tokens.
std::vector<std::string_view> splitBlanks(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i > start) parts.push_back(text.substr(start, i - start));
    }
    return parts;
}

}  // namespace

std::optional<CalendarSpec> CalendarSpec::parse(std::string_view text) {
    std::vector<std::string_view> tokens = splitBlanks(text);
    if (tokens.empty()) return std::nullopt;
    bool utc = false;
    const std::string lastLower = lowerCase(tokens.back());
    // A lone "UTC" is kept, because another token must remain after stripping; the zone name is
    // matched case-insensitively.
    if (tokens.size() > 1 && (lastLower == "utc" || lastLower == "gmt")) {
        utc = true;
        tokens.pop_back();
    }
    if (tokens.size() == 1) {
        std::string_view expanded = expandShorthand(lowerCase(tokens[0]));
        // The expansion is a view of a static literal, so the tokens split from it outlive this
        // call.
        if (!expanded.empty()) tokens = splitBlanks(expanded);
    }

    CalendarSpec spec;
    CivilPattern& p = spec.pattern_;
    p.utc = utc;
    std::bitset<7> weekdays;
    DateParts date;
    size_t i = 0;
    // A token that starts with a letter must be a weekday list; without one, all seven weekdays
    // match.
    if (i < tokens.size() && std::isalpha(static_cast<unsigned char>(tokens[i][0]))) {
        if (!parseWeekdays(tokens[i], weekdays)) return std::nullopt;
        ++i;
    } else {
        weekdays.set();
    }
    bool haveDate = false;
    // The date token is the one without a colon, so "Mon 12:00" has no date and "Mon *-*-01" has
    // no time.
    if (i < tokens.size() && tokens[i].find(':') == std::string_view::npos) {
        if (!parseDate(tokens[i], date, p.months)) return std::nullopt;
        haveDate = true;
        ++i;
    }
    bool haveTime = false;
    if (i < tokens.size()) {
        if (!parseTime(tokens[i], p)) return std::nullopt;
        haveTime = true;
        ++i;
    }
    if (i != tokens.size()) return std::nullopt;
    // Without a date, months 1 to 12 and days 1 to 31 all match; without a time, only 00:00:00 is
    // selected.
    if (!haveDate) {
        p.months.set();
        p.months.reset(0);
        date.days.set();
    }
    if (!haveTime) {
        p.hours.set(0);
        p.minutes.set(0);
        p.seconds.set(0);
    }
    // The closure copies date and weekdays, because both are locals of parse and the spec outlives
    // them. For "~01" in a 30-day month, day 30 counts as 30 - 30 + 1 = 1 and matches.
    p.dayMatches = [date, weekdays](int year, int month, int day, int weekday) {
        if (!weekdays[weekday]) return false;
        if (!date.anyYear && (year < kFirstYear || year > kLastYear || !date.years[year - kFirstYear]))
            return false;
        const int counted = date.daysFromEnd ? daysInMonth(year, month) - day + 1 : day;
        return date.days[counted];
    };
    p.fixedTime = p.hours.count() == 1 && p.minutes.count() == 1;
    return spec;
}

std::optional<time_t> CalendarSpec::nextElapse(time_t after) const { return nextPatternMatch(pattern_, after); }

}  // namespace usorn
