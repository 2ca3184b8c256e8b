#include "platform/block_prefetcher.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace usorn {

namespace {

// Line feed offsets within a block are kept in 32 bits.
constexpr size_t kMaxBlockSize = size_t{1} << 30;

void findLineFeeds(const FileBlock& block, std::vector<uint32_t>& offsets) {
    offsets.clear();
    const char* p = block.data;
    const char* end = block.data + block.size;
    while (const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
        const char* at = static_cast<const char*>(lf);
        offsets.push_back(static_cast<uint32_t>(at - block.data));
        p = at + 1;
    }
}

// Fills the buffer as far as the file goes. A read error ends the file like
// end of file; whatever came before it is kept.
FileBlock readBlock(int fd, char* buffer, size_t capacity, const std::atomic<bool>* stopping) {
    FileBlock block;
    block.data = buffer;
    while (block.size < capacity) {
        if (stopping && stopping->load(std::memory_order_relaxed)) break;
        ssize_t n = ::read(fd, buffer + block.size, capacity - block.size);
        if (n > 0) {
            block.size += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        block.last = true;
        break;
    }
    return block;
}

}  // namespace

BlockPrefetcher::BlockPrefetcher(size_t blockSize, size_t blockCount)
    : blockSize_(std::clamp<size_t>(blockSize, 1, kMaxBlockSize)), blockCount_(blockCount > 0 ? blockCount : 1) {}

BlockPrefetcher::~BlockPrefetcher() { stop(); }

void BlockPrefetcher::start(int fd, bool readAhead) {
    stop();
    fd_ = fd;
    size_t slots = readAhead ? blockCount_ : 1;
    if (!blocks_ || (readAhead && !filled_)) {
        blocks_ = std::make_unique_for_overwrite<char[]>(blockSize_ * slots);
        if (readAhead) {
            filled_ = std::make_unique<FileBlock[]>(blockCount_);
            lineFeeds_ = std::make_unique<std::vector<uint32_t>[]>(blockCount_);
        }
    }
    if (!readAhead) return;
    try {
        thread_ = std::thread(&BlockPrefetcher::readAhead, this);
    } catch (const std::system_error&) {
        // No thread to spare: the blocks are read on demand.
    }
}

void BlockPrefetcher::stop() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_.store(true, std::memory_order_relaxed);
        }
        blockFreed_.notify_all();
        thread_.join();
    }
    // The thread is gone: nothing else touches the state now.
    stopping_.store(false, std::memory_order_relaxed);
    produced_ = released_ = acquired_ = 0;
    ended_ = false;
    fd_ = -1;
}

bool BlockPrefetcher::acquire(FileBlock& block) {
    if (ended_ || fd_ < 0) return false;
    if (!thread_.joinable()) {
        block = readBlock(fd_, blocks_.get(), blockSize_, nullptr);
    } else {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            blockFilled_.wait(lock, [this] { return produced_ > acquired_; });
            block = filled_[acquired_ % blockCount_];
        }
        ++acquired_;
    }
    ended_ = block.last;
    return true;
}

void BlockPrefetcher::release() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++released_;
    }
    blockFreed_.notify_one();
}

// The reading thread: fills the free slots in file order until the end of
// the file or until stopped. A slot is free once the caller gave it back;
// the bytes of a slot are only touched by one side at a time, the hand-over
// goes through the counters under the mutex.
void BlockPrefetcher::readAhead() {
    for (size_t index = 0;; ++index) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            blockFreed_.wait(lock, [this, index] {
                return stopping_.load(std::memory_order_relaxed) || index - released_ < blockCount_;
            });
            if (stopping_.load(std::memory_order_relaxed)) return;
        }
        FileBlock block = readBlock(fd_, slot(index), blockSize_, &stopping_);
        std::vector<uint32_t>& feeds = lineFeeds_[index % blockCount_];
        findLineFeeds(block, feeds);
        block.lineFeeds = feeds.data();
        block.lineFeedCount = feeds.size();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            filled_[index % blockCount_] = block;
            produced_ = index + 1;
        }
        blockFilled_.notify_one();
        if (block.last) return;
    }
}

}  // namespace usorn
