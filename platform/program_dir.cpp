/*
 * Finds the program directory from an environment override or the running executable's link, and
 * joins paths with the separator.
 */
#include "platform/program_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace usorn {

std::string programDirectory() {
    if (const char* home = std::getenv("USORN_HOME"); home && *home) return home;
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return ".";
        // readlink truncates silently, so a result that fills the buffer may be cut short; the
        // buffer then doubles and the read repeats.
        if (static_cast<size_t>(n) < buf.size()) {
            std::string path(buf.data(), static_cast<size_t>(n));
            size_t slash = path.rfind('/');
            if (slash == std::string::npos) return ".";
            // An executable directly under the root gives "/".
            return slash == 0 ? "/" : path.substr(0, slash);
        }
        buf.resize(buf.size() * 2);
    }
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == kPathSeparator) return dir + name;
    return dir + kPathSeparator + name;
}

}  // namespace usorn
