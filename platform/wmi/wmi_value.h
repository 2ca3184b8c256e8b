#pragma once
// A property value as the management layer hands it out: one of the variant
// types a caller can meet (32-bit integer, string, boolean, unsigned byte,
// array of strings, null). Like the original service, 8/16/32-bit integers
// travel as a signed 32-bit integer and 64-bit integers and dates as strings;
// the value remembers what it stands for so that queries compare it properly.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace usorn {

class WmiValue {
public:
    enum class Type { Null, Int32, String, Bool, UInt8, StringArray };
    // What a String stands for: plain text, a 64-bit integer or a CIM datetime.
    enum class Meaning { Text, Integer, Datetime };

    WmiValue() = default;  // null

    static WmiValue null() { return {}; }
    static WmiValue int32(int32_t v);
    static WmiValue uint32(uint32_t v);  // carried as Int32 (bit pattern), compared unsigned
    static WmiValue uint16(uint16_t v) { return int32(v); }
    static WmiValue uint8(uint8_t v);
    static WmiValue boolean(bool v);
    static WmiValue string(std::string v);
    static WmiValue uint64(uint64_t v);
    static WmiValue sint64(int64_t v);
    static WmiValue datetime(std::string cimDatetime);
    static WmiValue stringArray(std::vector<std::optional<std::string>> items);

    Type type() const { return type_; }
    Meaning meaning() const { return meaning_; }
    bool isNull() const { return type_ == Type::Null; }

    // Int32 as the caller sees it (signed), UInt8, Bool.
    int32_t asInt32() const { return static_cast<int32_t>(static_cast<uint32_t>(number_)); }
    uint8_t asUInt8() const { return static_cast<uint8_t>(number_); }
    bool asBool() const { return number_ != 0; }
    // The number the value stands for (unsigned 32-bit values stay unsigned).
    int64_t number() const { return number_; }
    const std::string& text() const { return text_; }
    const std::vector<std::optional<std::string>>& items() const { return items_; }

private:
    Type type_ = Type::Null;
    Meaning meaning_ = Meaning::Text;
    int64_t number_ = 0;
    std::string text_;
    std::vector<std::optional<std::string>> items_;
};

// CIM datetime "yyyymmddHHMMSS.ffffff+UUU" (UUU = offset in minutes, sign + or -).
std::string cimDatetime(int64_t epochSeconds, int utcOffsetMinutes, int micros = 0);
// The same instant in local time with the local offset.
std::string cimDatetimeLocal(int64_t epochSeconds, int micros = 0);

// A CIM datetime as (seconds since the epoch in UTC, microseconds), or none
// when the text is not one.
std::optional<std::pair<int64_t, int>> parseCimDatetime(std::string_view text);

}  // namespace usorn
