#include "platform/wildcard.h"

#include <cstdint>

namespace usorn {

namespace {

// One character of a name: a whole UTF-8 sequence, or a single byte where
// the text is not valid UTF-8.
struct Char {
    uint32_t code;
    size_t length;
};

Char readChar(std::string_view text, size_t at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length <= 1 || at + length > text.size()) return {lead, 1};
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {lead, 1};
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Bytes that merely look like a sequence keep their own identity: mark
    // them above the Unicode range so they never equal a real character.
    static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0x110000u + lead, 1};
    return {code, length};
}

// Upper case for the letters that have one in the scripts names are written
// in on these servers (Latin, Greek, Cyrillic); other characters unchanged.
uint32_t foldCase(uint32_t c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    if (c < 0x80) return c;
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    return c;
}

bool matchFrom(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starN = n;
            continue;
        }
        Char nc = readChar(name, n);
        if (p < pattern.size()) {
            Char pc = readChar(pattern, p);
            if (pc.code == '?' || foldCase(pc.code) == foldCase(nc.code)) {
                p += pc.length;
                n += nc.length;
                continue;
            }
        }
        if (starP == std::string_view::npos) return false;
        // Let the last star take one more character and try again.
        starN += readChar(name, starN).length;
        n = starN;
        p = starP;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

bool matchesEveryName(std::string_view pattern) {
    if (pattern == "*.*") return true;
    if (pattern.empty()) return false;
    for (char c : pattern)
        if (c != '*') return false;
    return true;
}

bool matchesWildcard(std::string_view pattern, std::string_view name) {
    if (matchesEveryName(pattern)) return true;
    if (matchFrom(pattern, name)) return true;
    // A trailing ".*" may also stand for nothing at all.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
        return matchFrom(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

}  // namespace usorn
