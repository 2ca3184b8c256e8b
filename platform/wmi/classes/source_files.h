#pragma once
// Small readers for the text files the management classes are built from.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace usorn {

// The whole file, or none when it cannot be read.
std::optional<std::string> readTextFile(const std::string& path);
// The first line of the file without its line end and surrounding blanks.
std::optional<std::string> readFirstLine(const std::string& path);
// The file's first line read as an unsigned number.
std::optional<uint64_t> readNumberFile(const std::string& path);
// Lines of a text without their line ends.
std::vector<std::string> splitLines(std::string_view text);
// Blanks, tabs and line ends removed from both ends.
std::string trimmed(std::string_view text);
// Names of the entries of a directory, sorted; empty when it cannot be read.
std::vector<std::string> listDirectory(const std::string& path);
bool pathExists(const std::string& path);
bool isDirectory(const std::string& path);
// The target of a symbolic link, or none when the path is not one.
std::optional<std::string> linkTarget(const std::string& path);
// "KEY=value" lines (shell style, optional quotes, # comments).
std::map<std::string, std::string> readAssignments(const std::string& path);
// "key: value" lines as in /proc/meminfo and /proc/cpuinfo (first occurrence).
std::optional<std::string> colonValue(std::string_view text, std::string_view key);
bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);

}  // namespace usorn
