/*
 * Reads whole text files and takes them apart into lines, trimmed values, "KEY=value" maps and
 * "key: value" lookups for the management classes. A failure never throws: unreadable files give
 * an empty optional or an empty container, and the filesystem calls use their error_code forms.
 * The usual path is readTextFile, then splitLines, then trimmed, readAssignments or colonValue on
 * the lines.
 */
#include "platform/wmi/classes/source_files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace usorn {

namespace fs = std::filesystem;

std::optional<std::string> readTextFile(const std::string& path) {
    // Binary mode keeps the bytes as stored, including any "\r". An empty file gives an empty
    // string, not none.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

std::optional<std::string> readFirstLine(const std::string& path) {
    auto text = readTextFile(path);
    if (!text) return std::nullopt;
    // Without a newline, find returns npos and substr keeps the whole text.
    return trimmed(std::string_view(*text).substr(0, text->find('\n')));
}

std::optional<uint64_t> readNumberFile(const std::string& path) {
    auto line = readFirstLine(path);
    // The first character must be a digit; strtoull then stops at the first non-digit, so "3600000
    // x" gives 3600000.
    if (!line || line->empty() || (*line)[0] < '0' || (*line)[0] > '9') return std::nullopt;
    return std::strtoull(line->c_str(), nullptr, 10);
}

// A final newline gives no trailing empty line, while empty lines inside the text are kept. For
// example "a\r\nb\n" gives "a" and "b".
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

std::string trimmed(std::string_view text) {
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    // A text made only of blanks gives an empty string.
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ec;
    // Iteration stops at the first error, so an unreadable directory gives an empty list. Sorting
    // makes the order independent of the directory's own order.
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool pathExists(const std::string& path) {
    std::error_code ec;
    // symlink_status makes a dangling symbolic link count as existing.
    return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

bool isDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::optional<std::string> linkTarget(const std::string& path) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return std::nullopt;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) return std::nullopt;
    return target.string();
}

std::map<std::string, std::string> readAssignments(const std::string& path) {
    std::map<std::string, std::string> values;
    auto text = readTextFile(path);
    if (!text) return values;
    for (const std::string& raw : splitLines(*text)) {
        std::string line = trimmed(raw);
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trimmed(std::string_view(line).substr(0, eq));
        std::string value = trimmed(std::string_view(line).substr(eq + 1));
        // Quotes are removed only when the same quote opens and closes the value, e.g. NAME="Foo
        // Linux" gives Foo Linux; emplace keeps the first of repeated keys.
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        values.emplace(std::move(key), std::move(value));
    }
    return values;
}

std::optional<std::string> colonValue(std::string_view text, std::string_view key) {
    for (const std::string& line : splitLines(text)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // The key is compared after trimming, so "MemTotal:   16384 kB" matches "MemTotal" and
        // gives "16384 kB".
        if (trimmed(std::string_view(line).substr(0, colon)) == key)
            return trimmed(std::string_view(line).substr(colon + 1));
    }
    return std::nullopt;
}

// substr clamps to the text's length, so a text shorter than the prefix compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace usorn
