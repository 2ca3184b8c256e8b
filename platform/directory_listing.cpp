/*
 * Wraps a directory file descriptor for listing and inspecting entries relative to it.
 * DirectoryHandle owns the descriptor: a move hands it over and destruction closes it. open
 * reaches paths longer than PATH_MAX by opening them in pieces, and openChild opens a subdirectory
 * without following a link. readEntries reads raw getdents64 records into a DirectoryEntries,
 * while details, targetDetails and identity stat entries or the directory itself.
 * onPseudoFileSystem judges the file system by its statfs magic, consulting the mount table to
 * tell devtmpfs from tmpfs.
 */
#include "platform/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace usorn {

namespace {

// O_DIRECTORY makes opening a non-directory fail; O_CLOEXEC keeps the descriptor out of child
// processes.
constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

// Regular files, devices, sockets and FIFOs all become Other. Unknown means the file system gave
// no type, so the entry must be stat'ed to learn it.
EntryKind kindOf(unsigned char type) {
    switch (type) {
        case DT_DIR:
            return EntryKind::Directory;
        case DT_LNK:
            return EntryKind::Link;
        case DT_UNKNOWN:
            return EntryKind::Unknown;
        default:
            return EntryKind::Other;
    }
}

// Keeps only whole seconds of the modification time.
void fill(const struct stat& st, EntryDetails& out) {
    out.isDirectory = S_ISDIR(st.st_mode);
    out.isLink = S_ISLNK(st.st_mode);
    out.size = static_cast<int64_t>(st.st_size);
    out.lastWriteTime = static_cast<int64_t>(st.st_mtim.tv_sec);
}

// Only EINTR is retried; any other failure returns -1 with errno set.
int openRetrying(int dirFd, const char* path, int flags) {
    int fd;
    do fd = openat(dirFd, path, flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens a path that may be longer than the kernel accepts in one piece, by
// walking it in pieces cut at separators.
int openLongPath(const std::string& path) {
    // Longer paths are opened in pieces of at most PATH_MAX-2 characters, each ending at the last
    // '/' in its window. Each piece is opened relative to the previous descriptor, which is then
    // closed. A relative path starts from AT_FDCWD, which is never closed.
    if (path.size() < PATH_MAX - 1) return openRetrying(AT_FDCWD, path.c_str(), kOpenFlags);
    int fd = AT_FDCWD;
    size_t from = 0;
    if (path[0] == '/') {
        fd = openRetrying(AT_FDCWD, "/", kOpenFlags);
        if (fd < 0) return -1;
        from = 1;
    }
    while (from < path.size()) {
        size_t end = from + (PATH_MAX - 2);
        if (end >= path.size()) {
            end = path.size();
        } else {
            end = path.rfind('/', end);
            // The window holds no separator.
            if (end == std::string::npos || end < from) {  // one name longer than any name can be
                if (fd != AT_FDCWD) close(fd);
                return -1;
            }
        }
        std::string piece = path.substr(from, end - from);
        // An empty piece comes from consecutive slashes; dup keeps a descriptor of its own, so
        // closing the old one below stays correct.
        int next = piece.empty() ? dup(fd) : openRetrying(fd, piece.c_str(), kOpenFlags);
        if (fd != AT_FDCWD) close(fd);
        if (next < 0) return -1;
        fd = next;
        from = end + 1;
    }
    return fd;
}

// The file-system type of a mounted device, from the mount table.
std::string mountedType(dev_t device) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "%u:%u", major(device), minor(device));
    while (std::getline(in, line)) {
        // id parent major:minor root mountpoint options [optional...] - type source superoptions
        size_t a = line.find(' ');
        size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
        size_t c = b == std::string::npos ? b : line.find(' ', b + 1);
        if (c == std::string::npos || line.compare(b + 1, c - b - 1, wanted) != 0) continue;
        // The optional fields vary in number, so the type is found through the " - " separator
        // rather than by column.
        size_t dash = line.find(" - ", c);
        if (dash == std::string::npos) continue;
        size_t typeEnd = line.find(' ', dash + 3);
        return line.substr(dash + 3, typeEnd == std::string::npos ? std::string::npos : typeEnd - dash - 3);
    }
    return {};
}

bool isPseudoMagic(unsigned long magic) {
    switch (magic) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case DEVPTS_SUPER_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case PSTOREFS_MAGIC:
        case BPF_FS_MAGIC:
        case 0x62656570:  // configfs
        case 0x65735543:  // fusectl
        case 0x19800202:  // mqueue
        case BINFMTFS_MAGIC:
        case EFIVARFS_MAGIC:
        case SELINUX_MAGIC:
        case SMACK_MAGIC:
        case NSFS_MAGIC:
        case HUGETLBFS_MAGIC:
        case AUTOFS_SUPER_MAGIC:
        case 0x67596969:  // rpc_pipefs
            return true;
        default:
            return false;
    }
}

}  // namespace

void DirectoryEntries::clear() {
    names_.clear();
    entries_.clear();
}

// Names are stored back to back in one string, each ending in NUL; an entry holds the offset and
// length of its name.
void DirectoryEntries::add(std::string_view name, EntryKind kind) {
    entries_.push_back({static_cast<uint32_t>(names_.size()), static_cast<uint32_t>(name.size()), kind});
    names_.append(name);
    names_.push_back('\0');
}

DirectoryHandle::~DirectoryHandle() { close(); }

void DirectoryHandle::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

DirectoryHandle::DirectoryHandle(DirectoryHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

DirectoryHandle& DirectoryHandle::operator=(DirectoryHandle&& other) noexcept {
    // Without this check, a self-move would close the handle's own descriptor.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

DirectoryHandle DirectoryHandle::open(const std::string& path) {
    if (path.empty()) return DirectoryHandle();
    return DirectoryHandle(openLongPath(path));
}

DirectoryHandle DirectoryHandle::openChild(const char* name) const {
    if (fd_ < 0) return DirectoryHandle();
    // O_NOFOLLOW makes opening a child that is a symbolic link fail.
    return DirectoryHandle(openRetrying(fd_, name, kOpenFlags | O_NOFOLLOW));
}

bool DirectoryHandle::readEntries(DirectoryEntries& out) const {
    out.clear();
    // Rewinding lets the same handle be listed again.
    if (fd_ < 0 || lseek(fd_, 0, SEEK_SET) < 0) return false;
    alignas(struct dirent64) char buffer[32768];
    bool started = false;
    for (;;) {
        ssize_t n = getdents64(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // An error before any batch is read gives false; an error after some batches gives true
        // with the entries gathered so far.
        if (n < 0) return started;
        started = true;
        if (n == 0) return true;
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            // Skips "." and "..".
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            out.add(name, kindOf(entry->d_type));
        }
    }
}

bool DirectoryHandle::details(const char* name, EntryDetails& out) const {
    struct stat st;
    // Reports on a link itself; targetDetails follows it, and so fails on a dangling link.
    if (fd_ < 0 || fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    fill(st, out);
    return true;
}

bool DirectoryHandle::targetDetails(const char* name, EntryDetails& out) const {
    struct stat st;
    if (fd_ < 0 || fstatat(fd_, name, &st, 0) != 0) return false;
    fill(st, out);
    return true;
}

bool DirectoryHandle::identity(DirectoryIdentity& out) const {
    struct stat st;
    // Device and inode together tell whether two handles refer to the same directory.
    if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
    out.device = static_cast<uint64_t>(st.st_dev);
    out.inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool DirectoryHandle::onPseudoFileSystem() const {
    struct statfs fs;
    if (fd_ < 0 || fstatfs(fd_, &fs) != 0) return false;
    if (isPseudoMagic(static_cast<unsigned long>(fs.f_type))) return true;
    // Any other magic number counts as a real file system.
    if (static_cast<unsigned long>(fs.f_type) != TMPFS_MAGIC) return false;
    // devtmpfs reports itself as tmpfs; only the mount table tells them apart.
    struct stat st;
    if (fstat(fd_, &st) != 0) return false;
    return mountedType(st.st_dev) == "devtmpfs";
}

}  // namespace usorn
