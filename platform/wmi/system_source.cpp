/*
 * Implements SystemSource's fallbacks: the injected fsSpace and now callbacks take precedence,
 * otherwise it uses statvfs under the root prefix and the system clock. live() is the default
 * value, and fixture() sets the root and turns journal reading off.
 */
#include "platform/wmi/system_source.h"

#include <sys/statvfs.h>

namespace usorn {

std::optional<FsSpace> SystemSource::spaceOf(const std::string& mountPoint) const {
    if (fsSpace) return fsSpace(mountPoint);
    struct statvfs st {};
    if (::statvfs(path(mountPoint).c_str(), &st) != 0) return std::nullopt;
    FsSpace space;
    // Block counts times fragment size: 1000 blocks of 4096 bytes are 4,096,000 bytes. available
    // uses f_bavail, the blocks left to unprivileged users.
    space.size = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
    space.available = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    return space;
}

std::time_t SystemSource::currentTime() const { return now ? now() : std::time(nullptr); }

SystemSource SystemSource::live() { return SystemSource{}; }

SystemSource SystemSource::fixture(std::string root) {
    SystemSource source;
    source.root = std::move(root);
    source.readJournal = false;
    return source;
}

}  // namespace usorn
