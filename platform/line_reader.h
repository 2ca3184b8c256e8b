#pragma once
// Reads a file sequentially, one line at a time, through one reused buffer:
// memory stays at the size of the longest line whatever the file size.
// Lines are split at line feed only; the line feed is not part of the line,
// a carriage return before it stays.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace usorn {

class LineReader {
public:
    LineReader() = default;
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Opens the file for binary reading; false when it cannot be opened.
    bool open(const std::string& path);
    void close();

    // The next line; false at end of file. A read error ends the file like
    // end of file. The view stays valid until the next call.
    bool next(std::string_view& line);

    // Back to the first line, forgetting any end of file met.
    bool rewind();

private:
    bool fill();

    int fd_ = -1;
    std::vector<char> buffer_;
    size_t begin_ = 0;  // first unread byte
    size_t end_ = 0;    // one past the last byte read
    size_t scanned_ = 0;  // bytes from begin_ already known to hold no line feed
    bool eof_ = false;
};

}  // namespace usorn
