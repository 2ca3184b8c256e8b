#include "platform/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace usorn {

namespace {
constexpr size_t kInitialBuffer = size_t{1} << 18;  // stays in the cache while it is scanned
}

LineReader::~LineReader() { close(); }

bool LineReader::open(const std::string& path) {
    close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (buffer_.size() < kInitialBuffer) buffer_.resize(kInitialBuffer);
    begin_ = end_ = scanned_ = 0;
    eof_ = false;
    return true;
}

void LineReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    begin_ = end_ = scanned_ = 0;
    eof_ = false;
}

bool LineReader::rewind() {
    if (fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return false;
    begin_ = end_ = scanned_ = 0;
    eof_ = false;
    return true;
}

// Reads more bytes behind the unread ones; false when nothing more came.
bool LineReader::fill() {
    if (eof_ || fd_ < 0) return false;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);  // a line longer than the buffer
    for (;;) {
        ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (n > 0) {
            end_ += static_cast<size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        eof_ = true;
        return false;
    }
}

bool LineReader::nextSlow(std::string_view& line) {
    for (;;) {
        const char* start = buffer_.data() + begin_;
        const void* lf = std::memchr(start + scanned_, '\n', end_ - begin_ - scanned_);
        if (lf) {
            size_t length = static_cast<size_t>(static_cast<const char*>(lf) - start);
            line = std::string_view(start, length);
            begin_ += length + 1;
            scanned_ = 0;
            return true;
        }
        scanned_ = end_ - begin_;
        if (!fill()) {
            if (begin_ == end_) return false;
            // The last line of a file without a final line feed.
            line = std::string_view(buffer_.data() + begin_, end_ - begin_);
            begin_ = end_;
            scanned_ = 0;
            return true;
        }
    }
}

}  // namespace usorn
