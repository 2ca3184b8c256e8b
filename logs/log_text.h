#pragma once
// Text helpers of the log analyzers. Files come in UTF-8 or in the Windows
// code page (GB2312/GBK); lines are turned into this build's text (UTF-8),
// and byte budgets are counted as GB2312 counts them (ASCII 1, other 2).
#include <cstddef>
#include <string>
#include <string_view>

namespace usorn {

// Turns the lines of one file into UTF-8. Valid UTF-8 lines are kept as
// they are until the first line that is not: from then on the file is taken
// to be in the Windows code page and every line is decoded as GB18030.
class LogLineDecoder {
public:
    LogLineDecoder();
    ~LogLineDecoder();
    LogLineDecoder(const LogLineDecoder&) = delete;
    LogLineDecoder& operator=(const LogLineDecoder&) = delete;

    // The line as UTF-8, following the file's switch; valid until the next call.
    std::string_view decode(std::string_view line);
    // One line on its own (valid UTF-8 kept, else GB18030), leaving the switch alone.
    std::string_view decodeOne(std::string_view line);
    bool legacy() const { return legacy_; }

private:
    std::string_view fromGb18030(std::string_view line);

    bool legacy_ = false;
    void* converter_ = nullptr;  // iconv descriptor, opened on first use
    std::string buffer_;
};

// Length in bytes of the UTF-8 character at text[i] (1 for a stray byte).
size_t utf8CharLength(std::string_view text, size_t i);

// Width of one character as GB2312 counts it: 1 for ASCII, else 2.
inline size_t gbCharWidth(unsigned char lead) { return lead < 0x80 ? 1 : 2; }

// The byte offset of the first character at or after GB2312 width `width`.
size_t gbOffset(std::string_view text, size_t width);

// The first `width` GB2312 bytes of the text, never splitting a character.
std::string gbPrefix(std::string_view text, size_t width);

// Blanks and tabs removed at the front, blanks, tabs, CR and LF at the end.
std::string_view trimField(std::string_view text);

}  // namespace usorn
