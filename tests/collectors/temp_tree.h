#pragma once
// A temporary directory tree built by a test and removed afterwards.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace usorn::testing {

class TempTree {
public:
    TempTree() {
        std::string templ = (std::filesystem::temp_directory_path() / "usorn-tree-XXXXXX").string();
        root_ = mkdtemp(templ.data());
        chmod(root_.c_str(), 0755);
    }
    ~TempTree() {
        // The tree may hold locked directories and paths longer than the
        // kernel takes in one piece; chmod and rm cope with both.
        std::string quoted = "'" + root_ + "'";
        int rc = std::system(("chmod -R u+rwx " + quoted + " 2>/dev/null; rm -rf " + quoted).c_str());
        (void)rc;
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& relative) const { return relative.empty() ? root_ : root_ + "/" + relative; }

    void dir(const std::string& relative) const { std::filesystem::create_directories(path(relative)); }

    // A file of the given size (sparse beyond its first bytes).
    void file(const std::string& relative, int64_t size = 3) const {
        std::filesystem::path p = path(relative);
        std::filesystem::create_directories(p.parent_path());
        { std::ofstream out(p, std::ios::binary); out << std::string(static_cast<size_t>(std::min<int64_t>(size, 3)), 'x'); }
        if (size > 3) truncate(p.c_str(), size);
    }

    void link(const std::string& target, const std::string& relative) const {
        std::filesystem::create_symlink(target, path(relative));
    }

    // Sets the last-write time (seconds since the epoch, UTC).
    void setTime(const std::string& relative, int64_t seconds) const {
        struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        utimensat(AT_FDCWD, path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }

private:
    std::string root_;
};

// Noon UTC of the date `daysBack` days before the local date today, so that
// its UTC date is exactly that many days back whatever the time zone.
inline int64_t noonDaysAgo(std::chrono::sys_days today, int daysBack) {
    auto day = today - std::chrono::days(daysBack);
    return std::chrono::duration_cast<std::chrono::seconds>(day.time_since_epoch()).count() + 12 * 3600;
}

}  // namespace usorn::testing
