/*
 * Builds WmiValue instances through named factories and converts between epoch seconds and CIM
 * datetime text. Each factory starts from a default null value and fills only the fields its type
 * uses. 64-bit integers and datetimes reuse string() and then tag the meaning, so queries compare
 * them as numbers or instants. parseCimDatetime reads the 25-character form back to UTC seconds
 * plus microseconds.
 */
#include "platform/wmi/wmi_value.h"

#include <cstdio>
#include <ctime>

namespace usorn {

WmiValue WmiValue::int32(int32_t v) {
    WmiValue value;
    value.type_ = Type::Int32;
    value.number_ = v;
    return value;
}

// Stored under Type::Int32, but number_ keeps the unsigned value, so 4000000000 compares as
// 4000000000 while asInt32 reinterprets it as -294967296.
WmiValue WmiValue::uint32(uint32_t v) {
    WmiValue value;
    value.type_ = Type::Int32;
    value.number_ = v;
    return value;
}

WmiValue WmiValue::uint8(uint8_t v) {
    WmiValue value;
    value.type_ = Type::UInt8;
    value.number_ = v;
    return value;
}

WmiValue WmiValue::boolean(bool v) {
    WmiValue value;
    value.type_ = Type::Bool;
    value.number_ = v ? 1 : 0;
    return value;
}

WmiValue WmiValue::string(std::string v) {
    WmiValue value;
    value.type_ = Type::String;
    value.text_ = std::move(v);
    return value;
}

WmiValue WmiValue::uint64(uint64_t v) {
    WmiValue value = string(std::to_string(v));
    value.meaning_ = Meaning::Integer;
    return value;
}

WmiValue WmiValue::sint64(int64_t v) {
    WmiValue value = string(std::to_string(v));
    value.meaning_ = Meaning::Integer;
    return value;
}

WmiValue WmiValue::datetime(std::string cimDatetime) {
    WmiValue value = string(std::move(cimDatetime));
    value.meaning_ = Meaning::Datetime;
    return value;
}

WmiValue WmiValue::stringArray(std::vector<std::optional<std::string>> items) {
    WmiValue value;
    value.type_ = Type::StringArray;
    value.items_ = std::move(items);
    return value;
}

std::string cimDatetime(int64_t epochSeconds, int utcOffsetMinutes, int micros) {
    // Adds the offset before breaking the time down in UTC, so the fields show wall time for that
    // offset; epoch 0 with +60 gives 19700101010000.000000+060.
    std::time_t shifted = static_cast<std::time_t>(epochSeconds + int64_t{utcOffsetMinutes} * 60);
    std::tm tm{};
    gmtime_r(&shifted, &tm);
    char buf[64];
    int offset = utcOffsetMinutes < 0 ? -utcOffsetMinutes : utcOffsetMinutes;
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d.%06d%c%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros, utcOffsetMinutes < 0 ? '-' : '+',
                  offset % 1000);
    return buf;
}

std::string cimDatetimeLocal(int64_t epochSeconds, int micros) {
    std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm_gmtoff is the local offset in seconds east of UTC at that instant, so daylight saving at
    // that moment is reflected.
    return cimDatetime(epochSeconds, static_cast<int>(tm.tm_gmtoff / 60), micros);
}

namespace {

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts days from 1970-01-01 with March as the first month so a leap day falls at the end of
    // a year; 1970-01-01 gives 0 and 2000-03-01 gives 11017.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool digitsAt(std::string_view text, size_t from, size_t count, int& out) {
    // Reads count digits starting at from; the caller must keep that range inside text.
    out = 0;
    for (size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<std::pair<int64_t, int>> parseCimDatetime(std::string_view text) {
    // The length and separator checks come first, so every digitsAt range below is in bounds.
    if (text.size() != 25 || text[14] != '.' || (text[21] != '+' && text[21] != '-')) return std::nullopt;
    int year, month, day, hour, minute, second, micros, offset;
    if (!digitsAt(text, 0, 4, year) || !digitsAt(text, 4, 2, month) || !digitsAt(text, 6, 2, day) ||
        !digitsAt(text, 8, 2, hour) || !digitsAt(text, 10, 2, minute) || !digitsAt(text, 12, 2, second) ||
        !digitsAt(text, 15, 6, micros) || !digitsAt(text, 22, 3, offset))
        return std::nullopt;
    // Day is bounded by 31 whatever the month, and second may be 60.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    if (text[21] == '-') offset = -offset;
    // Subtracts the offset to reach UTC: 19700101010000.000000+060 gives 3600 - 3600 = 0 seconds.
    int64_t seconds = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                      hour * 3600 + minute * 60 + second - int64_t{offset} * 60;
    return std::make_pair(seconds, micros);
}

}  // namespace usorn
