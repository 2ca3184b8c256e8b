/*
 * Reads procfs text whole and cuts it into fields, pieces and numbers, with the splitters
 * returning views into the caller's text. Both readers open the file close-on-exec and pass the
 * descriptor to one loop that closes it on success and on failure.
 */
#include "platform/proc_text.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace usorn {

namespace {

bool readAll(int fd, std::string& out) {
    // procfs files report size 0, so read in chunks until the end.
    size_t used = 0;
    // The buffer starts at 4096 bytes or the string's existing capacity, whichever is larger, and
    // doubles each time it fills. The final resize trims it to the bytes actually read.
    out.resize(out.capacity() < 4096 ? 4096 : out.capacity());
    for (;;) {
        if (used == out.size()) out.resize(out.size() * 2);
        ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0) {
            // An interrupted read is retried; any other error leaves out empty.
            if (errno == EINTR) continue;
            ::close(fd);
            out.clear();
            return false;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(used);
    return true;
}

}  // namespace

bool readProcFile(const std::string& path, std::string& out) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    return readAll(fd, out);
}

bool readProcFileAt(int dirFd, const char* name, std::string& out) {
    out.clear();
    int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    return readAll(fd, out);
}

uint64_t scanNumber(std::string_view text, size_t& pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    uint64_t n = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        n = n * 10 + static_cast<uint64_t>(text[pos] - '0');
        ++pos;
    }
    return n;
}

std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Runs of blanks produce no empty fields: " a  b " gives two fields.
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

std::vector<std::string_view> splitOn(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        // A trailing separator yields a trailing empty piece: "a," gives "a" and "".
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

std::string procPath(const std::string& root, std::string_view rest) {
    std::string path = root;
    // A slash is added only when missing, so "/proc/" and "/proc" both give "/proc/stat"; an empty
    // root gives "/stat".
    if (path.empty() || path.back() != '/') path += '/';
    path += rest;
    return path;
}

bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace usorn
