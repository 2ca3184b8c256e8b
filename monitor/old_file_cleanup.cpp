/*
 * Deletes the files of a directory that match a pattern and reach a given age, after logging how
 * many were found; the two wrappers fix the pattern, age and log label for monitoring data files
 * and for inspection files.
 */
#include "monitor/old_file_cleanup.h"

#include <cstdio>
#include <vector>

#include "collectors/file_search.h"
#include "engine/service_log.h"
#include "platform/program_dir.h"

namespace usorn {

long long deleteOldFiles(const std::string& directory, const std::string& pattern, int days,
                         const std::string& logLabel, const std::string& serviceLog) {
    std::vector<FileEntry> files;
    findFiles(files, directory, pattern, -days);
    long long count = static_cast<long long>(files.size());
    // The count is taken and logged before any deletion, so the log and the return value report
    // files found, not files actually removed.
    std::string text = logLabel + ":" + std::to_string(count);
    if (serviceLog.empty())
        appendServiceLog(text);
    else
        appendServiceLog(serviceLog, text);
    // The result of std::remove is ignored: a file that cannot be deleted is still counted.
    for (const FileEntry& file : files) std::remove(joinPath(file.path, file.name).c_str());
    return count;
}

long long deleteOldMonitoringFiles(const std::string& monitorDir, const std::string& serviceLog) {
    return deleteOldFiles(monitorDir, "monData*.log", 7, "deleteOldDataFile", serviceLog);
}

long long deleteOldInspectionFiles(const std::string& monitorDir, const std::string& serviceLog) {
    return deleteOldFiles(monitorDir, "*.cis", 100, "deleteOldXunjianFile", serviceLog);
}

}  // namespace usorn
