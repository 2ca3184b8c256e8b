#pragma once
// Hands out the blocks of an open file in order. Read ahead, a background
// thread fills a small ring of blocks while the caller works on the blocks
// already filled; otherwise each block is read when it is asked for.
// Memory stays at the ring and its line feed offsets whatever the file size.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace usorn {

struct FileBlock {
    const char* data = nullptr;
    size_t size = 0;
    bool last = false;  // end of file (or a read error) met after these bytes
    // Read ahead, the reading thread also notes where the line feeds are, so
    // the caller's thread need not search for them: their offsets in order.
    // Null when the block was read on demand.
    const uint32_t* lineFeeds = nullptr;
    size_t lineFeedCount = 0;
};

class BlockPrefetcher {
public:
    BlockPrefetcher(size_t blockSize, size_t blockCount);
    ~BlockPrefetcher();
    BlockPrefetcher(const BlockPrefetcher&) = delete;
    BlockPrefetcher& operator=(const BlockPrefetcher&) = delete;

    // Starts handing out the blocks of fd from its current offset. The
    // descriptor stays the caller's and must stay open until stop().
    // Reading ahead falls back to reading on demand when no thread can be
    // started.
    void start(int fd, bool readAhead);
    // Stops the reading thread and waits for it; the blocks are forgotten.
    void stop();
    bool readsAhead() const { return thread_.joinable(); }

    // The next block in file order; false once the last one was handed out.
    // The block stays valid until release() or stop().
    bool acquire(FileBlock& block);
    // Gives the block handed out last back to be filled again.
    void release();

private:
    void readAhead();
    char* slot(size_t index) { return blocks_.get() + (index % blockCount_) * blockSize_; }

    const size_t blockSize_;
    const size_t blockCount_;
    std::unique_ptr<char[]> blocks_;
    std::unique_ptr<FileBlock[]> filled_;  // what the reader put in each slot
    std::unique_ptr<std::vector<uint32_t>[]> lineFeeds_;  // per slot, read ahead
    int fd_ = -1;
    bool ended_ = false;   // the last block was handed out
    size_t acquired_ = 0;  // blocks handed out, owned by the caller

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable blockFilled_;
    std::condition_variable blockFreed_;
    size_t produced_ = 0;  // blocks filled by the reader, under mutex_
    size_t released_ = 0;  // blocks given back, under mutex_
    std::atomic<bool> stopping_{false};  // set under mutex_, read anywhere
};

}  // namespace usorn
