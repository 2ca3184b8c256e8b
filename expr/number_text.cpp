/*
 * Reads numbers from text as atof and atol do, but through std::from_chars, so the decimal point
 * does not depend on the locale. Blanks and one sign are handled here before the digits are
 * parsed. Out-of-range results are mapped to what the C library would give. The absence of a
 * number becomes zero in numberOf and integerOf.
 */
#include "expr/number_text.h"

#include <charconv>
#include <limits>

namespace usorn {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view skipBlanks(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    return text.substr(i);
}

}  // namespace

// "  -12.5kg" gives -12.5, and "abc", "" or "--3" give none. The sign is stripped here, so
// from_chars sees only the magnitude.
std::optional<double> leadingNumber(std::string_view text) {
    text = skipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // from_chars would accept a second sign; the C library does not.
    if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
    double value = 0.0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end == text.data()) return std::nullopt;
    // For an out-of-range result from_chars reports the range error and leaves value unset, so the
    // value is rebuilt from the text. "1e400" gives infinity and "1e-400" gives 0. Without an
    // exponent only more than 300 digits count as too large.
    if (error == std::errc::result_out_of_range) {
        // Too large: infinity like strtod; too small: zero.
        size_t digits = 0;
        bool largeExponent = false;
        for (const char* p = text.data(); p < end; ++p) {
            if (*p == 'e' || *p == 'E') {
                largeExponent = p + 1 < end && p[1] != '-';
                break;
            }
            if (*p >= '0' && *p <= '9') ++digits;
        }
        value = largeExponent || digits > 300 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

double numberOf(std::string_view text) { return leadingNumber(text).value_or(0.0); }

int32_t integerOf(std::string_view text) {
    text = skipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        // Stops once the value exceeds 2^32, which is already past every int32 limit, so the int64
        // cannot overflow and the clamps below still saturate. For example "99999999999" gives
        // INT32_MAX.
        if (value > int64_t{1} << 32) break;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Blanks here also include vertical tab and form feed. An all-blank text gives an empty view into
// the same buffer.
std::string_view trimmed(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

}  // namespace usorn
