/*
 * Decodes log lines into UTF-8 and measures text by GB2312 width. LogLineDecoder returns valid
 * UTF-8 lines as they are and converts other lines from GB18030. It uses one iconv descriptor per
 * decoder, opened on first need and reused, and falls back to gb18030ToUtf8 when iconv cannot
 * open. Converted text lives in a buffer that the next call overwrites. The width helpers step
 * through the text one UTF-8 character at a time, charging 1 per ASCII byte and 2 per other
 * character.
 */
#include "logs/log_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "engine/text_codec.h"

namespace usorn {

LogLineDecoder::LogLineDecoder() = default;

LogLineDecoder::~LogLineDecoder() {
    if (converter_) iconv_close(static_cast<iconv_t>(converter_));
}

std::string_view LogLineDecoder::decode(std::string_view line) {
    if (!legacy_) {
        if (isValidUtf8(line)) return line;
        legacy_ = true;
    }
    return fromGb18030(line);
}

std::string_view LogLineDecoder::decodeOne(std::string_view line) {
    return isValidUtf8(line) ? line : fromGb18030(line);
}

std::string_view LogLineDecoder::fromGb18030(std::string_view line) {
    bool ascii = true;
    for (char c : line)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    // A line of ASCII only reads the same in both encodings, so it is returned without a copy or
    // an iconv call.
    if (ascii) return line;
    if (!converter_) {
        iconv_t cd = iconv_open("UTF-8", "GB18030");
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            buffer_ = gb18030ToUtf8(line);
            return buffer_;
        }
        converter_ = cd;
    }
    iconv_t cd = static_cast<iconv_t>(converter_);
    // Resets the descriptor's shift state so that an incomplete sequence left by the previous line
    // cannot carry into this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Starts with room for twice the input plus 16 bytes. On E2BIG the buffer doubles and the loop
    // resumes where iconv stopped, because in and inLeft have already advanced.
    buffer_.resize(line.size() * 2 + 16);
    char* in = const_cast<char*>(line.data());
    size_t inLeft = line.size();
    size_t used = 0;
    while (inLeft > 0) {
        char* out = buffer_.data() + used;
        size_t outLeft = buffer_.size() - used;
        size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
        used = buffer_.size() - outLeft;
        if (rc != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            buffer_.resize(buffer_.size() * 2);
            continue;
        }
        // An undecodable byte, or a character cut at the end of the line.
        if (buffer_.size() - used < 3) buffer_.resize(buffer_.size() * 2);
        buffer_.replace(used, 3, "\xEF\xBF\xBD");
        used += 3;
        ++in;
        --inLeft;
    }
    buffer_.resize(used);
    return buffer_;
}

size_t utf8CharLength(std::string_view text, size_t i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    if (i + n > text.size()) return 1;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

size_t gbOffset(std::string_view text, size_t width) {
    // An ASCII start counts one per byte.
    size_t i = asciiPrefix(text, width), w = i;
    while (i < text.size() && w < width) {
        w += gbCharWidth(static_cast<unsigned char>(text[i]));
        // The width is charged from the lead byte, but the step uses the full UTF-8 length, so a
        // stray byte advances one and counts 2.
        i += utf8CharLength(text, i);
    }
    return i;
}

std::string gbPrefix(std::string_view text, size_t width) { return std::string(gbTruncate(text, width)); }

std::string_view trimField(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r' || text[e - 1] == '\n')) --e;
    return text.substr(b, e - b);
}

}  // namespace usorn
