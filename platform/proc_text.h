#pragma once
// Small helpers for reading procfs and sysfs text files quickly.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace usorn {

// Reads the whole file into out (replacing its content). False when the file
// cannot be opened or read.
bool readProcFile(const std::string& path, std::string& out);

// The same for a file relative to an open directory.
bool readProcFileAt(int dirFd, const char* name, std::string& out);

// The unsigned decimal number at text[pos] after any blanks; pos moves past
// it. 0 when there is none (pos then stays at the first non-blank).
uint64_t scanNumber(std::string_view text, size_t& pos);

// The text split at runs of blanks and tabs.
std::vector<std::string_view> splitFields(std::string_view line);

// The text split at every separator; empty pieces are kept ("a,,b" gives
// three, "" gives one empty piece).
std::vector<std::string_view> splitOn(std::string_view text, char separator);

// Calls fn(line) for every line of the text, without its line feed.
template <typename Fn>
void forEachLine(std::string_view text, Fn&& fn) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        fn(text.substr(start, end - start));
        start = end + 1;
    }
}

// Joins a root and a path below it ("/proc" + "stat").
std::string procPath(const std::string& root, std::string_view rest);

// Whether every character is a decimal digit (and there is at least one).
bool allDigits(std::string_view text);

}  // namespace usorn
