#pragma once
// Where the management classes read the machine from. The live system reads
// /proc, /sys, /etc, /var and /run as they are; tests point `root` at a
// fixture tree that mirrors those paths and may replace the clock and the
// file-system space query.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace usorn {

struct FsSpace {
    uint64_t size = 0;       // bytes
    uint64_t available = 0;  // bytes free for ordinary users
};

struct SystemSource {
    // Prefix put before every absolute path; empty for the live system.
    std::string root;
    // Space of the file system mounted at a mount point (given without the
    // root prefix); default: statvfs of root + mount point.
    std::function<std::optional<FsSpace>(const std::string& mountPoint)> fsSpace;
    // Seconds since the epoch; default: the system clock.
    std::function<std::time_t()> now;
    // Read the system journal through libsystemd (live system only by default).
    bool readJournal = true;

    std::string path(std::string_view absolute) const { return root + std::string(absolute); }
    std::optional<FsSpace> spaceOf(const std::string& mountPoint) const;
    std::time_t currentTime() const;

    static SystemSource live();
    static SystemSource fixture(std::string root);  // no journal, statvfs under root
};

}  // namespace usorn
