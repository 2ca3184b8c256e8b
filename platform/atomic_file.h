#pragma once
// Writes a file so that it replaces its target only when complete: the bytes
// go to a temporary file in the same directory, which is renamed over the
// target on commit. A crash or an error mid-write leaves the target as it was.
#include <cstddef>
#include <string>

namespace usorn {

class AtomicFile {
public:
    explicit AtomicFile(std::string target);
    ~AtomicFile();  // discards the temporary file unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file with the permission bits mode (less the
    // umask); false when it cannot be created.
    bool open(unsigned mode = 0666);
    // False once any write failed.
    bool write(const void* data, size_t size);
    // From now on, each completed stretch of a few MiB starts on its way to
    // the disk while more is written, so a durable commit waits less.
    void writeBehind() { writeBehind_ = true; }
    // Closes the temporary file and renames it over the target. durable also
    // flushes the data to the disk before the rename.
    bool commit(bool durable);

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool failed_ = false;
    bool writeBehind_ = false;
    size_t written_ = 0;
    size_t queued_ = 0;  // bytes handed to write-back so far
};

}  // namespace usorn
