/*
 * Checks text for valid UTF-8, converts between UTF-8 and GB18030 through iconv, and measures,
 * cuts and pads UTF-8 text by GB2312 widths (one per ASCII byte, two per other character).
 * utf8SequenceLength is the shared step: isValidUtf8, gbWidth and gbTruncate walk text one
 * sequence at a time with it. convert backs both conversion directions and decodeLegacyText's
 * fallback.
 */
#include "engine/text_codec.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace usorn {

namespace {

// Length of the UTF-8 sequence starting at s[i], or 0 when it is invalid.
inline size_t utf8SequenceLength(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    size_t n;
    unsigned int cp;
    // The lead byte fixes the sequence length (110xxxxx two, 1110xxxx three, 11110xxx four); a
    // stray continuation byte or F8 and above is invalid.
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    // Rejects overlong forms, code points past U+10FFFF and surrogates; C0 80 decodes to 0 with n
    // 2, which is below 0x80, so it gives 0.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

std::string convert(std::string_view text, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    // When iconv cannot open the pair of encodings, the text comes back unconverted.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
    std::string out;
    out.reserve(text.size() * 3 / 2 + 4);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char buf[4096];
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, sizeof buf - oLeft);
        if (rc == static_cast<size_t>(-1)) {
            // E2BIG only means the buffer filled; its converted bytes were appended above, so the
            // loop runs again with an empty buffer.
            if (errno == E2BIG) continue;
            // An undecodable byte (or a cut sequence at the end): replace it.
            out += (std::string_view(to) == "UTF-8") ? "\xEF\xBF\xBD" : "?";
            // Skips exactly one input byte per failure, so each bad byte yields one replacement
            // and the loop always moves forward.
            ++in;
            --inLeft;
        }
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv_close(cd);
    return out;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        // Runs of ASCII, the bulk of most text, eight bytes at a time.
        while (text.size() - i >= 8) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            // Any byte with its high bit set ends the fast path; the sequence check below takes
            // over from that byte.
            if (word & 0x8080808080808080u) break;
            i += 8;
        }
        if (i == text.size()) break;
        size_t n = utf8SequenceLength(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string gb18030ToUtf8(std::string_view text) { return convert(text, "GB18030", "UTF-8"); }

std::string utf8ToGb18030(std::string_view text) { return convert(text, "UTF-8", "GB18030"); }

std::string decodeLegacyText(std::string_view text) {
    if (isValidUtf8(text)) return std::string(text);
    return gb18030ToUtf8(text);
}

size_t gbWidth(std::string_view text) {
    size_t width = 0;
    for (size_t i = 0; i < text.size();) {
        size_t n = utf8SequenceLength(text, i);
        // ASCII and invalid bytes count 1 and advance one byte; "a中" gives 1 + 2 = 3.
        if (n <= 1) {
            width += 1;
            i += 1;
        } else {
            width += 2;
            i += n;
        }
    }
    return width;
}

size_t asciiPrefix(std::string_view text, size_t limit) {
    size_t end = std::min(text.size(), limit);
    size_t i = 0;
    while (end - i >= 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080u) break;
        i += 8;
    }
    while (i < end && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

std::string_view gbTruncate(std::string_view text, size_t maxWidth) {
    // An ASCII start counts one per byte.
    size_t i = asciiPrefix(text, maxWidth);
    size_t width = i;
    while (i < text.size()) {
        size_t n = utf8SequenceLength(text, i);
        size_t w = n <= 1 ? 1 : 2;
        // An invalid byte is taken as one byte of width 1, so the loop cannot stall.
        if (n == 0) n = 1;
        // Stops before the limit would be passed: "ab中" with maxWidth 3 gives "ab", since 2 + 2 >
        // 3.
        if (width + w > maxWidth) break;
        width += w;
        i += n;
    }
    return text.substr(0, i);
}

std::string gbPadRight(std::string_view text, size_t n) {
    std::string out(text);
    // A text already at width n or wider gets no blanks.
    for (size_t w = gbWidth(text); w < n; ++w) out += ' ';
    return out;
}

}  // namespace usorn
