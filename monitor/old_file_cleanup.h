#pragma once
// Clean-up of the monitoring directory: monitoring data files dated seven or
// more days before today, inspection files dated 100 or more days before
// today. The number of files found goes to the service log; a failed
// deletion is ignored.
#include <string>

namespace usorn {

// Deletes the files of the directory (not below it) matching the pattern
// whose last-write date is on or before the date `days` days before today;
// logs "<logLabel>:<count found>" to the service log at serviceLog (empty:
// the program directory's). Returns the number found.
long long deleteOldFiles(const std::string& directory, const std::string& pattern, int days,
                         const std::string& logLabel, const std::string& serviceLog = {});

// "monData*.log", 7 days, "deleteOldDataFile".
long long deleteOldMonitoringFiles(const std::string& monitorDir, const std::string& serviceLog = {});
// "*.cis", 100 days, "deleteOldXunjianFile".
long long deleteOldInspectionFiles(const std::string& monitorDir, const std::string& serviceLog = {});

}  // namespace usorn
