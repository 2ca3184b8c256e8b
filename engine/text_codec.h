#pragma once
// Text of this build is UTF-8. Files written by the Windows edition are in
// GB2312/GBK; they are read by decoding anything that is not valid UTF-8 as
// GB18030. Byte lengths of the file formats and layouts are counted as GB2312
// counts them: ASCII 1, every other character 2.
#include <cstddef>
#include <string>
#include <string_view>

namespace usorn {

bool isValidUtf8(std::string_view text);

// GB18030 bytes as UTF-8; undecodable bytes become U+FFFD.
std::string gb18030ToUtf8(std::string_view text);
// UTF-8 as GB18030 bytes (for peers that need the Windows code page).
std::string utf8ToGb18030(std::string_view text);

// Valid UTF-8 is kept as it is; anything else is decoded as GB18030.
std::string decodeLegacyText(std::string_view text);

// Width of UTF-8 text as GB2312 counts bytes: 1 per ASCII character, 2 per
// other character (an invalid byte counts 1).
size_t gbWidth(std::string_view text);

// How many bytes at the start of text are ASCII, counting at most limit.
size_t asciiPrefix(std::string_view text, size_t limit);

// The longest prefix whose gbWidth is at most maxWidth, never splitting a
// character.
std::string_view gbTruncate(std::string_view text, size_t maxWidth);

// text padded on the right with blanks to gbWidth n; a wider text is whole.
std::string gbPadRight(std::string_view text, size_t n);

}  // namespace usorn
