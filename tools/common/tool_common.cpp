/*
 * Implements the shared tool helpers over raw POSIX calls. writeAll loops write until every byte
 * is out, retrying on EINTR, and backs Output::flush for standard output and fail and note for
 * standard error. readFile reads until end of file rather than by size, which suits /proc files,
 * and readFirstLine builds on it. displayWidth decodes UTF-8 code point by code point and counts
 * the wide ranges as two columns; padColumn uses that width to align columns that hold Chinese
 * text.
 */
#include "tools/common/tool_common.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace usorn::tools {

namespace {

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A short write drops only the bytes written and retries the rest; any error other than
        // EINTR returns false with the rest unwritten.
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Next code point of UTF-8 text at i (advancing i); invalid bytes count alone.
uint32_t nextCodePoint(std::string_view text, size_t& i) {
    auto b = static_cast<unsigned char>(text[i++]);
    // The lead byte sets the continuation count and supplies the first bits: 0xE4 gives 2 more
    // bytes and starts the code point at 4.
    int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    uint32_t cp = more == 3 ? b & 0x07u : more == 2 ? b & 0x0Fu : more == 1 ? b & 0x1Fu : b;
    // Bytes E4 B8 AD: 4, then (4<<6)|0x38 = 0x138, then (0x138<<6)|0x2D = 0x4E2D.
    for (int k = 0; k < more && i < text.size(); ++k) {
        auto c = static_cast<unsigned char>(text[i]);
        // A byte that is not a continuation ends the sequence and is left for the next call; a
        // truncated sequence returns the partial value.
        if ((c & 0xC0) != 0x80) break;
        cp = (cp << 6) | (c & 0x3Fu);
        ++i;
    }
    return cp;
}

// East Asian wide and fullwidth ranges; every other code point, combining marks included, counts
// one column.
bool isWide(uint32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
           (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
           (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

}  // namespace

std::vector<std::string> argumentsOf(int argc, char** argv) {
    std::vector<std::string> args;
    // Starts at 1 to skip the program name.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

bool wantsHelp(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        // Help is found at any position, so "-s --help" still prints help.
        if (a == "--help" || a == "-h" || a == "-?" || a == "/?") return true;
    }
    return false;
}

int fail(std::string_view tool, std::string_view message, int code) {
    std::string line;
    line.append(tool).append(": ").append(message).append("\n");
    writeAll(STDERR_FILENO, line);
    return code;
}

std::optional<std::string> readFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string content;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            content.append(buf, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            close(fd);
            return std::nullopt;
        }
    }
    close(fd);
    return content;
}

std::string readFirstLine(const std::string& path) {
    std::optional<std::string> content = readFile(path);
    if (!content) return {};
    size_t end = content->find('\n');
    // With no line end, npos keeps the whole content.
    std::string line = content->substr(0, end);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
    return line;
}

std::string groupThousands(uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before digit i when the digits left are a multiple of three: 16303 has 5
        // digits, so the comma goes before index 2, giving "16,303".
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::string chineseDateTime(std::time_t when) {
    struct tm tm {};
    // Uses the local time zone; the result is not checked, so on failure tm keeps its zeroed
    // fields.
    localtime_r(&when, &tm);
    char buf[64];
    // Month, day and hour are not padded; minutes and seconds always have two digits.
    std::snprintf(buf, sizeof buf, "%d/%d/%d, %d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

size_t displayWidth(std::string_view text) {
    size_t width = 0;
    for (size_t i = 0; i < text.size();) width += isWide(nextCodePoint(text, i)) ? 2 : 1;
    return width;
}

std::string padColumn(std::string_view text, size_t width, size_t minGap) {
    std::string out(text);
    size_t w = displayWidth(text);
    // Text 10 columns wide padded to 32 gets 22 blanks; text 31 or more columns wide gets just
    // minGap blanks.
    size_t blanks = w + minGap > width ? minGap : width - w;
    out.append(blanks, ' ');
    return out;
}

bool Output::flush() {
    bool ok = writeAll(STDOUT_FILENO, text_);
    // The buffer is cleared even when the write fails.
    text_.clear();
    return ok;
}

void note(std::string_view text) { writeAll(STDERR_FILENO, text); }

}  // namespace usorn::tools
