/*
 * Checks the removal of old monitoring data files and old inspection files from a program
 * directory. Files are aged by setting their modification time a whole number of days back. Each
 * cleanup returns how many files it deleted and appends a line with that count to the service log.
 */
#include "monitor/old_file_cleanup.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "../engine/temp_dir.h"
#include "collectors/file_search.h"

namespace usorn {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// A file whose last-write date is the given number of days before today.
void writeDaysOld(const std::string& path, int daysOld) {
    writeFile(path, "x");
    auto date = localToday() - std::chrono::days(daysOld);
    // Both access and modification time are set to noon of the target local date, keeping the
    // stamp far from either midnight so the local offset cannot move it to a neighbouring date.
    auto noon = std::chrono::sys_seconds(date) + std::chrono::hours(12);
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = noon.time_since_epoch().count();
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// One cleanup case: which cleanup runs, how many days old the file is, and whether it must be gone
// afterwards.
struct AgeCase {
    bool inspection;
    int daysOld;
    bool deleted;
};

class OldFileAge : public testing::TestWithParam<AgeCase> {};

// Monitoring files go at 7 days old and inspection files at 100: the cases at 6 and 99 days stay,
// while 7, 30 and 100 go.
TEST_P(OldFileAge, DeletesFromTheLimitDateOn) {
    const AgeCase& c = GetParam();
    TempDir dir;
    std::string log = dir.file("veySornSVC.log");
    std::string name = c.inspection ? "host_20240101.cis" : "monData2024-05-01.log";
    writeDaysOld(dir.file(name), c.daysOld);
    // The returned count is the number of files deleted; here at most one file exists.
    long long found = c.inspection ? deleteOldInspectionFiles(dir.path(), log) : deleteOldMonitoringFiles(dir.path(), log);
    EXPECT_EQ(found, c.deleted ? 1 : 0);
    EXPECT_EQ(exists(dir.file(name)), !c.deleted);
    std::string entry = std::string(c.inspection ? "deleteOldXunjianFile:" : "deleteOldDataFile:") +
                        (c.deleted ? "1" : "0") + "\r\n";
    // Only the tail of the log is compared, so anything written before the entry does not matter.
    std::string logText = readFile(log);
    ASSERT_GE(logText.size(), entry.size());
    EXPECT_EQ(logText.substr(logText.size() - entry.size()), entry);
}

// With today the 8th: files of the 1st or earlier go, those of the 2nd to
// the 8th stay.
INSTANTIATE_TEST_SUITE_P(Limits, OldFileAge,
                         testing::Values(AgeCase{false, 0, false}, AgeCase{false, 6, false}, AgeCase{false, 7, true},
                                         AgeCase{false, 30, true}, AgeCase{true, 99, false},
                                         AgeCase{true, 100, true}));

// Of four 20-day-old files only the top-level monData log is deleted: other.log, report.cis and
// the copy under sub stay. The search therefore neither recurses nor takes other names.
TEST(OldFileCleanup, OnlyMatchingFilesOfTheDirectoryItself) {
    TempDir dir;
    std::string log = dir.file("veySornSVC.log");
    writeDaysOld(dir.file("monData2024-01-01.log"), 20);
    writeDaysOld(dir.file("other.log"), 20);
    writeDaysOld(dir.file("report.cis"), 20);
    std::filesystem::create_directory(dir.file("sub"));
    writeDaysOld(dir.file("sub/monData2024-01-02.log"), 20);
    EXPECT_EQ(deleteOldMonitoringFiles(dir.path(), log), 1);
    EXPECT_FALSE(exists(dir.file("monData2024-01-01.log")));
    EXPECT_TRUE(exists(dir.file("other.log")));
    EXPECT_TRUE(exists(dir.file("report.cis")));
    EXPECT_TRUE(exists(dir.file("sub/monData2024-01-02.log")));
}

}  // namespace
}  // namespace usorn
