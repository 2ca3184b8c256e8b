#pragma once
// The file search by name pattern and age in days: log files to analyse,
// old monitoring and inspection files to delete, recent monitoring files to
// show. Directories that do not exist or cannot be read contribute nothing.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace usorn {

// One found file.
struct FileEntry {
    std::string path;  // the directory searched, as the text that was searched
    std::string name;  // the file name, byte for byte
    int64_t size = 0;  // bytes
    std::string type = "F";
};

// Appends every file (not directory) of one directory whose name matches the
// pattern and whose last-write date passes the age rule of days.
void findFiles(std::vector<FileEntry>& files, const std::string& directory, const std::string& pattern, int days);

// The same for the directory and, when recurse is set, every directory below
// it; the files of subdirectories come before those of the directory itself.
// Links to directories are not followed and a directory reached twice
// (through bind mounts) is searched once.
void findFilesTree(std::vector<FileEntry>& files, const std::string& directory, const std::string& pattern, int days,
                   bool recurse);

// The age rule. The file's date is the UTC calendar date of its last-write
// time; today is the local calendar date. days >= 1 keeps files written on
// one of the last `days` calendar days, today included; days <= 0 keeps
// files whose date is not later than |days| days before today.
bool passesAgeRule(int64_t lastWriteTime, int days, std::chrono::sys_days today);

// The local calendar date now.
std::chrono::sys_days localToday();

// The UTC calendar fields of a time as "%d-%02d-%02d %02d:%02d:%02d".
std::string utcTimeText(int64_t time);

}  // namespace usorn
