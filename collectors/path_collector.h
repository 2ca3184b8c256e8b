#pragma once
// Executes the metric definitions of kind "path", which list files on the
// local disks. The script is a command word and its arguments:
//   "list DIR"             every entry of one directory
//   "search DIR/PATTERN"   every entry matching PATTERN anywhere below DIR,
//                          deeper directories first
//   "bigfile ROOT MINIMUM" every file of at least MINIMUM bytes below ROOT
// Each entry becomes a record with "Datetime", "Type", "Path", "Name", "Size".
#include <cstdint>
#include <string>
#include <vector>

#include "collectors/collector.h"
#include "collectors/file_search.h"

namespace usorn {

class PathCollector : public ICollector {
public:
    // The table, or none when the script has fewer than two words or a
    // "bigfile" script has no minimum size.
    std::unique_ptr<MetricTable> collect(const MetricDef& def) override;

    // Every entry of the directory matching the pattern (directories too).
    static void listDirectory(MetricTable& table, const MetricDef& def, const std::string& directory,
                              const std::string& pattern);
    // The matches of every directory below, then those of the directory.
    static void searchTree(MetricTable& table, const MetricDef& def, const std::string& directory,
                           const std::string& pattern);
    // Every file of at least minimum bytes, in enumeration order, each
    // subdirectory's files at the place the subdirectory was met. Pseudo
    // file systems (/proc, /sys, /dev, ...) are left out.
    static void findBigFiles(MetricTable& table, const MetricDef& def, const std::string& directory, int64_t minimum);

    // The file search, offered by this collector as well.
    static void findFiles(std::vector<FileEntry>& files, const std::string& directory, const std::string& pattern,
                          int days) {
        usorn::findFiles(files, directory, pattern, days);
    }
    static void findFilesTree(std::vector<FileEntry>& files, const std::string& directory, const std::string& pattern,
                              int days, bool recurse) {
        usorn::findFilesTree(files, directory, pattern, days, recurse);
    }
};

// How a "search" argument divides into directory and pattern: at its last
// separator; with no separator, or only a leading one, the current directory
// "./" and the pattern "*.*".
struct SearchTarget {
    std::string directory;
    std::string pattern;
};
SearchTarget splitSearchArgument(const std::string& argument);

}  // namespace usorn
