#pragma once
// Helpers shared by the outside command-line tools that usorn carries: option
// handling, reading small files, number and date text, column padding, and
// the output buffer every tool writes through.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace usorn::tools {

// The arguments after the program name.
std::vector<std::string> argumentsOf(int argc, char** argv);

// True when the arguments ask for help ("--help", "-h", "-?", "/?").
bool wantsHelp(const std::vector<std::string>& args);

// Writes "NAME: message" and a line end to standard error; returns code.
int fail(std::string_view tool, std::string_view message, int code = 1);

// The whole content of a (possibly /proc) file; none when it cannot be read.
std::optional<std::string> readFile(const std::string& path);
// The first line of a file without its line end; empty when unreadable.
std::string readFirstLine(const std::string& path);

// 16303 -> "16,303".
std::string groupThousands(uint64_t value);

// Local date and time as the Chinese edition writes them: "2023/1/5, 10:22:33".
std::string chineseDateTime(std::time_t when);

// Display columns of UTF-8 text: 2 for East Asian wide characters, else 1.
size_t displayWidth(std::string_view text);
// text followed by blanks up to width columns, at least minGap blanks.
std::string padColumn(std::string_view text, size_t width, size_t minGap = 1);

// Output collected in memory and written in one go, so that standard output
// is complete before any note goes to standard error.
class Output {
public:
    Output& operator<<(std::string_view text) {
        text_.append(text);
        return *this;
    }
    Output& operator<<(char c) {
        text_.push_back(c);
        return *this;
    }
    Output& operator<<(uint64_t n) {
        text_.append(std::to_string(n));
        return *this;
    }
    Output& operator<<(int n) {
        text_.append(std::to_string(n));
        return *this;
    }
    // Writes everything to standard output; false on a write error.
    bool flush();

private:
    std::string text_;
};

// Writes text to standard error as it stands.
void note(std::string_view text);

}  // namespace usorn::tools
