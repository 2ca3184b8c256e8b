#include "platform/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace usorn {

LineReader::LineReader(const LineReaderOptions& options)
    : options_(options), blocks_(options.blockSize, options.blockCount) {}

LineReader::~LineReader() { close(); }

bool LineReader::open(const std::string& path) {
    close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    // A log directory holds hundreds of small files: they get no thread.
    struct stat info {};
    readAhead_ = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) &&
                 static_cast<uint64_t>(info.st_size) >= options_.readAheadFrom;
    blocks_.start(fd_, readAhead_);
    return true;
}

void LineReader::close() {
    blocks_.stop();
    forgetBlock();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool LineReader::rewind() {
    if (fd_ < 0) return false;
    blocks_.stop();
    forgetBlock();
    if (::lseek(fd_, 0, SEEK_SET) != 0) return false;
    blocks_.start(fd_, readAhead_);
    return true;
}

void LineReader::forgetBlock() {
    holding_ = false;
    data_ = nullptr;
    size_ = pos_ = 0;
    feeds_ = nullptr;
    feedCount_ = nextFeed_ = 0;
    carry_.clear();
}

// The line is not whole in the current block: its start goes to the carry
// and the following blocks are searched for its line feed.
bool LineReader::nextSlow(std::string_view& line) {
    carry_.clear();
    if (pos_ < size_) carry_.append(data_ + pos_, size_ - pos_);
    data_ = nullptr;
    size_ = pos_ = 0;
    feeds_ = nullptr;
    feedCount_ = nextFeed_ = 0;
    for (;;) {
        // The previous line may lie in the block held: it is given back
        // only now, on the next call.
        if (holding_) blocks_.release();
        holding_ = false;
        FileBlock block;
        if (!blocks_.acquire(block)) {
            if (carry_.empty()) return false;
            // The last line of a file without a final line feed.
            line = carry_;
            return true;
        }
        holding_ = true;
        size_t length;
        if (block.lineFeeds) {
            if (block.lineFeedCount == 0) {
                carry_.append(block.data, block.size);
                continue;
            }
            length = block.lineFeeds[0];
        } else {
            const void* lf = std::memchr(block.data, '\n', block.size);
            if (!lf) {
                carry_.append(block.data, block.size);
                continue;
            }
            length = static_cast<size_t>(static_cast<const char*>(lf) - block.data);
        }
        if (carry_.empty()) {
            line = std::string_view(block.data, length);
        } else {
            carry_.append(block.data, length);
            line = carry_;
        }
        data_ = block.data;
        size_ = block.size;
        pos_ = length + 1;
        feeds_ = block.lineFeeds;
        feedCount_ = block.lineFeedCount;
        nextFeed_ = feeds_ ? 1 : 0;
        return true;
    }
}

}  // namespace usorn
