/*
 * Writes through a uniquely named temporary file beside the target and renames it over the target
 * on commit; the destructor removes a temporary file that was never committed. A write failure
 * sticks in failed_, so commit reports it even when the caller ignored the result of write.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace usorn {

namespace {

// 8 << 20 = 8388608 bytes, 8 MiB per write-back hint.
constexpr size_t kWriteBehindBytes = 8u << 20;

std::string temporaryName(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    // The process id and the process-wide counter keep names apart across processes and threads;
    // O_EXCL still rejects a name that exists.
    return target + ".tmp" + std::to_string(static_cast<long>(getpid())) + "-" + std::to_string(counter++);
}

}  // namespace

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)) {}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temp_.c_str());
    }
}

bool AtomicFile::open(unsigned mode) {
    if (fd_ >= 0) return true;
    // Only a name that already exists leads to a retry, up to 16 names; any other error gives up
    // at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp_ = temporaryName(target_);
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd_ >= 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

bool AtomicFile::write(const void* data, size_t size) {
    if (fd_ < 0 || failed_) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop advances by what it took.
        ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
        written_ += static_cast<size_t>(n);
    }
    if (writeBehind_ && written_ - queued_ >= kWriteBehindBytes) {
        // Only a hint: a failure here shows up at the flush on commit.
        ::sync_file_range(fd_, static_cast<off_t>(queued_), static_cast<off_t>(written_ - queued_),
                          SYNC_FILE_RANGE_WRITE);
        queued_ = written_;
    }
    return true;
}

bool AtomicFile::commit(bool durable) {
    if (fd_ < 0) return false;
    bool ok = !failed_;
    if (ok && durable && ::fsync(fd_) != 0) ok = false;
    // A failed close also fails the commit. fd_ is reset so that the destructor neither closes nor
    // unlinks again; on failure the temporary file is unlinked here.
    if (::close(fd_) != 0) ok = false;
    fd_ = -1;
    if (ok && std::rename(temp_.c_str(), target_.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp_.c_str());
    return ok;
}

}  // namespace usorn
