#pragma once
// Directory enumeration: an open directory hands out the names it holds,
// the details of one entry, and its subdirectories. Entries are described as
// they are (a symbolic link is a link, never the thing it points to) and
// subdirectories are opened relative to their parent, so paths of any length
// work and no link is ever followed below the directory first opened.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace usorn {

enum class EntryKind : uint8_t {
    Directory,  // a real directory
    Link,       // a symbolic link, whatever it points to
    Other,      // regular files, devices, sockets, ...
    Unknown,    // the file system did not say; ask for the details
};

// What the platform reports for one entry.
struct EntryDetails {
    bool isDirectory = false;   // a real directory; a link to one is not
    bool isLink = false;
    int64_t size = 0;           // bytes, the whole 64-bit size
    int64_t lastWriteTime = 0;  // seconds since 1970-01-01 00:00:00 UTC
};

// Identifies a directory however it was reached (bind mounts included).
struct DirectoryIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const DirectoryIdentity&) const = default;
};

// The entries of one directory, without "." and "..", in the order the
// platform enumerates them. Names are kept byte for byte in one buffer,
// each followed by a NUL, so reading a directory does not allocate per entry.
class DirectoryEntries {
public:
    size_t size() const { return entries_.size(); }
    std::string_view name(size_t i) const { return {names_.data() + entries_[i].offset, entries_[i].length}; }
    const char* cName(size_t i) const { return names_.data() + entries_[i].offset; }
    EntryKind kind(size_t i) const { return entries_[i].kind; }
    void setKind(size_t i, EntryKind kind) { entries_[i].kind = kind; }

    void clear();
    void add(std::string_view name, EntryKind kind);

private:
    struct Entry {
        uint32_t offset;
        uint32_t length;
        EntryKind kind;
    };
    std::string names_;
    std::vector<Entry> entries_;
};

// An open directory (move-only; closed on destruction).
class DirectoryHandle {
public:
    DirectoryHandle() = default;
    ~DirectoryHandle();
    DirectoryHandle(DirectoryHandle&& other) noexcept;
    DirectoryHandle& operator=(DirectoryHandle&& other) noexcept;
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;

    // Opens the directory at path (links in the path itself are followed).
    // Invalid when it does not exist, is not a directory or cannot be read.
    static DirectoryHandle open(const std::string& path);

    bool valid() const { return fd_ >= 0; }
    void close();

    // Opens the subdirectory with that name; invalid when the entry is not a
    // real directory (links are not followed), vanished or cannot be read.
    DirectoryHandle openChild(const char* name) const;

    // Reads every entry into out (replacing its contents). False when the
    // enumeration could not start; entries read before a later error stay.
    bool readEntries(DirectoryEntries& out) const;

    // Details of the named entry itself. False when it vanished.
    bool details(const char* name, EntryDetails& out) const;
    // Details of what the named entry leads to (a link's target). False when
    // it vanished or the link leads nowhere.
    bool targetDetails(const char* name, EntryDetails& out) const;

    bool identity(DirectoryIdentity& out) const;

    // True for the kernel's pseudo file systems (proc, sysfs, devtmpfs,
    // cgroup and the like), whose entries are not files on a disk.
    bool onPseudoFileSystem() const;

private:
    explicit DirectoryHandle(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace usorn
