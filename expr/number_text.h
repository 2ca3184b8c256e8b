#pragma once
// Numbers read from cell and field texts the way the C library reads them
// (atof, atol), but independent of the locale.
#include <cstdint>
#include <optional>
#include <string_view>

namespace usorn {

// The leading decimal number of the text after blanks: an optional sign,
// digits with an optional fraction and exponent, or "inf"/"nan". None when
// the text does not start with a number.
std::optional<double> leadingNumber(std::string_view text);

// atof: the leading number, 0 when there is none.
double numberOf(std::string_view text);

// atol: the leading decimal integer (blanks, optional sign, digits), 0 when
// there is none; saturates at the 32-bit limits.
int32_t integerOf(std::string_view text);

// Text with blanks, tabs, CR and LF removed at both ends.
std::string_view trimmed(std::string_view text);

}  // namespace usorn
