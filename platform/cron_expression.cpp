/*
 * Turns cron schedule text into a CivilPattern and gets each next run by handing that pattern to
 * nextPatternMatch. parse first replaces an "@" shortcut with its five fields, or marks "@reboot".
 * parseField then turns each field's comma list of values, ranges, names and steps into a bit set.
 * The day-of-month and weekday sets are copied into the dayMatches closure, so the pattern does
 * not refer back to the expression. splitCronLine cuts a whole crontab line into schedule, user
 * and command before parse sees the schedule.
 */
#include "platform/cron_expression.h"

#include <array>
#include <cctype>
#include <charconv>
#include <vector>

#include "platform/proc_text.h"

namespace usorn {

namespace {

constexpr std::array<const char*, 12> kMonthNames = {"jan", "feb", "mar", "apr", "may", "jun",
                                                     "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<const char*, 7> kDayNames = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

// Bounds of one field and its optional names; numeric-only fields have null names and a nameCount
// of 0.
struct FieldSpec {
    int low;
    int high;
    const char* const* names;  // value low + i has names[i]
    size_t nameCount;
};

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Names are tried first, without regard to case. Otherwise the digits must fill the whole text and
// lie within low..high, so "60" as a minute and "5x" both fail.
std::optional<int> parseValue(std::string_view text, const FieldSpec& spec) {
    if (text.empty()) return std::nullopt;
    for (size_t i = 0; i < spec.nameCount; ++i)
        if (equalsNoCase(text, spec.names[i])) return spec.low + static_cast<int>(i);
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < spec.low || value > spec.high) return std::nullopt;
    return value;
}

// Sets the values one field selects; false when malformed.
template <size_t N>
bool parseField(std::string_view text, const FieldSpec& spec, std::bitset<N>& bits) {
    // Each comma item is "range[/step]", where range is "*", one value or "a-b". For example,
    // "10-20/5" gives first 10, last 20 and step 5, and sets 10, 15 and 20.
    for (std::string_view item : splitOn(text, ',')) {
        int step = 1;
        size_t slash = item.find('/');
        std::string_view range = item.substr(0, slash);
        if (slash != std::string_view::npos) {
            std::string_view stepText = item.substr(slash + 1);
            auto [end, ec] = std::from_chars(stepText.data(), stepText.data() + stepText.size(), step);
            if (ec != std::errc() || end != stepText.data() + stepText.size() || step < 1) return false;
        }
        int first = 0;
        int last = 0;
        if (range == "*") {
            first = spec.low;
            last = spec.high;
        } else {
            size_t dash = range.find('-');
            std::optional<int> a = parseValue(range.substr(0, dash), spec);
            if (!a) return false;
            first = *a;
            if (dash != std::string_view::npos) {
                std::optional<int> b = parseValue(range.substr(dash + 1), spec);
                // A descending range such as "20-10" is malformed.
                if (!b || *b < first) return false;
                last = *b;
            } else {
                // "5/15" runs from 5 to the end of the range.
                last = slash != std::string_view::npos ? spec.high : first;
            }
        }
        // For minutes, hours, days and months every value is below N. For weekdays N is 7, so the
        // value 7 sets the same bit as 0.
        for (int v = first; v <= last; v += step) bits.set(static_cast<size_t>(v) % N);  // weekday 7 is 0
    }
    return true;
}

// Case is ignored. Unknown names give an empty view, which parse treats as malformed.
std::string_view shortcutSchedule(std::string_view name) {
    static const struct {
        const char* name;
        const char* fields;
    } shortcuts[] = {
        {"@yearly", "0 0 1 1 *"},  {"@annually", "0 0 1 1 *"}, {"@monthly", "0 0 1 * *"}, {"@weekly", "0 0 * * 0"},
        {"@daily", "0 0 * * *"},   {"@midnight", "0 0 * * *"}, {"@hourly", "0 * * * *"},
    };
    for (const auto& s : shortcuts)
        if (equalsNoCase(name, s.name)) return s.fields;
    return {};
}

}  // namespace

// Only a lone field starting with "@" is a shortcut. "@daily extra" splits into two fields and
// fails the five-field check.
std::optional<CronExpression> CronExpression::parse(std::string_view text) {
    CronExpression expression;
    std::vector<std::string_view> fields = splitFields(text);
    if (fields.size() == 1 && !fields[0].empty() && fields[0][0] == '@') {
        if (equalsNoCase(fields[0], "@reboot")) {
            // A reboot expression keeps a default pattern, which nextRun never consults.
            expression.reboot_ = true;
            return expression;
        }
        std::string_view expanded = shortcutSchedule(fields[0]);
        if (expanded.empty()) return std::nullopt;
        fields = splitFields(expanded);
    }
    if (fields.size() != 5) return std::nullopt;

    static const FieldSpec minute{0, 59, nullptr, 0};
    static const FieldSpec hour{0, 23, nullptr, 0};
    static const FieldSpec dayOfMonth{1, 31, nullptr, 0};
    static const FieldSpec month{1, 12, kMonthNames.data(), kMonthNames.size()};
    // 0 and 7 are both Sunday.
    static const FieldSpec dayOfWeek{0, 7, kDayNames.data(), kDayNames.size()};

    CivilPattern& p = expression.pattern_;
    std::bitset<32> days;
    std::bitset<7> weekdays;
    // Cron fires only at second 0 of each matching minute.
    p.seconds.set(0);
    if (!parseField(fields[0], minute, p.minutes) || !parseField(fields[1], hour, p.hours) ||
        !parseField(fields[2], dayOfMonth, days) || !parseField(fields[3], month, p.months) ||
        !parseField(fields[4], dayOfWeek, weekdays))
        return std::nullopt;

    // When both day fields are restricted a day fitting either one runs;
    // a field written starting with "*" counts as unrestricted.
    const bool anyDay = fields[2][0] == '*';
    const bool anyWeekday = fields[4][0] == '*';
    // With "0 0 1 * 1" both day fields are restricted, so it runs on the 1st and on every Monday.
    // With "0 0 1 * *" the weekday set is full, so the AND reduces to the day set. days is indexed
    // 1..31 and weekday 0..6, which fit their bit sets.
    p.dayMatches = [days, weekdays, either = !anyDay && !anyWeekday](int, int, int day, int weekday) {
        return either ? days[day] || weekdays[weekday] : days[day] && weekdays[weekday];
    };
    p.fixedTime = fields[0][0] != '*' && fields[1][0] != '*';
    return expression;
}

std::optional<time_t> CronExpression::nextRun(time_t after) const {
    if (reboot_) return std::nullopt;
    return nextPatternMatch(pattern_, after);
}

std::optional<CronLineParts> splitCronLine(std::string_view line, bool withUser) {
    // Fields are taken one by one so that the command keeps its own spacing.
    size_t pos = 0;
    auto nextField = [&](std::string_view& out) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        size_t start = pos;
        while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
        out = line.substr(start, pos - start);
        return !out.empty();
    };
    CronLineParts parts;
    std::string_view field;
    if (!nextField(field)) return std::nullopt;
    parts.schedule = field;
    // A line starting with "@" has a one-field schedule. The five fields are joined with single
    // spaces, whatever whitespace separated them in the line.
    if (field[0] != '@') {
        for (int i = 1; i < 5; ++i) {
            if (!nextField(field)) return std::nullopt;
            parts.schedule += ' ';
            parts.schedule += field;
        }
    }
    if (withUser) {
        if (!nextField(field)) return std::nullopt;
        parts.user = field;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    std::string_view command = line.substr(pos);
    while (!command.empty() && (command.back() == ' ' || command.back() == '\t' || command.back() == '\r'))
        command.remove_suffix(1);
    if (command.empty()) return std::nullopt;
    parts.command = command;
    return parts;
}

}  // namespace usorn
