#pragma once
// Reads a file sequentially, one line at a time. Large files are read ahead
// by a background thread into a small ring of blocks while lines are cut
// from the blocks already filled; small files are read on demand. Memory
// stays at the ring plus the longest line whatever the file size.
// Lines are split at line feed only; the line feed is not part of the line,
// a carriage return before it stays.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/block_prefetcher.h"

namespace usorn {

struct LineReaderOptions {
    size_t blockSize = size_t{1} << 20;
    size_t blockCount = 4;
    // Files at least this large are read ahead in a background thread.
    uint64_t readAheadFrom = uint64_t{4} << 20;
};

class LineReader {
public:
    LineReader() : LineReader(LineReaderOptions{}) {}
    explicit LineReader(const LineReaderOptions& options);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Opens the file for binary reading; false when it cannot be opened.
    bool open(const std::string& path);
    void close();

    // The next line; false at end of file. A read error ends the file like
    // end of file. The view stays valid until the next call.
    bool next(std::string_view& line) {
        // The common case inline: a whole line left in the current block,
        // its end already found by the reading thread ...
        if (feeds_) {
            if (nextFeed_ < feedCount_) {
                size_t lf = feeds_[nextFeed_++];
                line = std::string_view(data_ + pos_, lf - pos_);
                pos_ = lf + 1;
                return true;
            }
        } else if (pos_ < size_) {
            // ... or searched for here.
            const char* start = data_ + pos_;
            const void* lf = std::memchr(start, '\n', size_ - pos_);
            if (lf) {
                size_t length = static_cast<size_t>(static_cast<const char*>(lf) - start);
                line = std::string_view(start, length);
                pos_ += length + 1;
                return true;
            }
        }
        return nextSlow(line);
    }

    // Back to the first line, forgetting any end of file met.
    bool rewind();

    // Whether the file is being read ahead by a background thread.
    bool readsAhead() const { return blocks_.readsAhead(); }

private:
    bool nextSlow(std::string_view& line);
    void forgetBlock();

    LineReaderOptions options_;
    BlockPrefetcher blocks_;
    int fd_ = -1;
    bool readAhead_ = false;
    bool holding_ = false;  // a block of blocks_ is in use
    const char* data_ = nullptr;  // the block lines are cut from
    size_t size_ = 0;
    size_t pos_ = 0;  // first unread byte of the block
    const uint32_t* feeds_ = nullptr;  // line feeds of the block, when known
    size_t feedCount_ = 0;
    size_t nextFeed_ = 0;  // the first line feed at or after pos_
    std::string carry_;  // a line met across block boundaries
};

}  // namespace usorn
