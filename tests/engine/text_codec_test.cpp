#include "engine/text_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace usorn {
namespace {

// Invalid bytes are placed before, on and after the eight-byte steps of the
// ASCII fast path.
TEST(TextCodec, Utf8ValidityAtEveryPlace) {
    const std::string ascii16 = "0123456789abcdef";
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"a", true},
        {ascii16, true},
        {ascii16 + ascii16 + "x", true},
        {"诊断中心", true},
        {ascii16 + "急诊" + ascii16, true},
        {"\xF0\x9F\x98\x80", true},                  // a four-byte character
        {"\x80", false},                             // a lone continuation byte
        {"\xC0\x80", false},                         // overlong
        {"\xE0\x80\x80", false},                     // overlong
        {"\xED\xA0\x80", false},                     // a surrogate
        {"\xF4\x90\x80\x80", false},                 // beyond U+10FFFF
        {"abc\xE4\xB8", false},                      // cut at the end
        {"1234567\xFF", false},                      // at byte 7
        {"12345678\xFF", false},                     // at byte 8
        {"123456789\xFF" "abcdefgh", false},         // at byte 9
        {ascii16 + "\xD6\xD0", false},               // GB2312 after two words
        {ascii16.substr(0, 15) + "\xE4\xB8\xAD", true},
    };
    for (const Case& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
}

TEST(TextCodec, AsciiPrefixStopsAtTheFirstOtherByteOrTheLimit) {
    struct Case {
        std::string text;
        size_t limit;
        size_t expected;
    } cases[] = {
        {"", 10, 0},
        {"abc", 10, 3},
        {"abc", 2, 2},
        {"0123456789", 8, 8},
        {"0123456789", 9, 9},
        {"01234567中", 100, 8},
        {"0123456中", 100, 7},
        {"012345678中", 100, 9},
        {"中abc", 100, 0},
        {"0123456789abcdefg中", 100, 17},
    };
    for (const Case& c : cases) EXPECT_EQ(asciiPrefix(c.text, c.limit), c.expected) << c.text << " " << c.limit;
}

TEST(TextCodec, Gb2312WidthsNeverSplitACharacter) {
    struct Case {
        std::string text;
        size_t maxWidth;
        std::string prefix;
    } cases[] = {
        {"abc", 2, "ab"},
        {"a中b", 2, "a"},
        {"a中b", 3, "a中"},
        {"0123456789中", 11, "0123456789"},
        {"0123456789中", 12, "0123456789中"},
        {"中文", 3, "中"},
        {"中文", 0, ""},
        {"ab\xFF" "cd", 4, "ab\xFF" "c"},  // an invalid byte counts one
        {"", 5, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(gbTruncate(c.text, c.maxWidth), c.prefix) << c.text << " " << c.maxWidth;
    EXPECT_EQ(gbWidth("急诊ICU"), 7u);
    EXPECT_EQ(gbPadRight("中", 4), "中  ");
    EXPECT_EQ(gbPadRight("中文字", 4), "中文字");
}

}  // namespace
}  // namespace usorn
