/*
 * Formats printf-style into a std::string. A single vsnprintf into a 512-byte stack buffer covers
 * short results; longer ones get a second pass, with a restarted argument list, into an exactly
 * sized string.
 */
#include "engine/text_format.h"

#include <cstdarg>
#include <cstdio>

namespace usorn {

std::string format(const char* fmt, ...) {
    char small[512];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    va_start(args, fmt);
    std::vsnprintf(out.data(), out.size(), fmt, args);
    va_end(args);
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace usorn
