#pragma once
// Reads a file sequentially, one line at a time, through one reused buffer:
// memory stays at the size of the longest line whatever the file size.
// Lines are split at line feed only; the line feed is not part of the line,
// a carriage return before it stays.
#include <cstddef>
#include <cstring>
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
    bool next(std::string_view& line) {
        // The common case inline: a whole line already in the buffer.
        const char* start = buffer_.data() + begin_;
        const void* lf = end_ > begin_ + scanned_ ? std::memchr(start + scanned_, '\n', end_ - begin_ - scanned_) : nullptr;
        if (lf) {
            size_t length = static_cast<size_t>(static_cast<const char*>(lf) - start);
            line = std::string_view(start, length);
            begin_ += length + 1;
            scanned_ = 0;
            return true;
        }
        return nextSlow(line);
    }

    // Back to the first line, forgetting any end of file met.
    bool rewind();

private:
    bool fill();
    bool nextSlow(std::string_view& line);

    int fd_ = -1;
    std::vector<char> buffer_;
    size_t begin_ = 0;  // first unread byte
    size_t end_ = 0;    // one past the last byte read
    size_t scanned_ = 0;  // bytes from begin_ already known to hold no line feed
    bool eof_ = false;
};

}  // namespace usorn
