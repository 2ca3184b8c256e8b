/*
 * Searches a directory, or a tree, for files matching a wildcard pattern and an age rule,
 * appending a FileEntry per match. FileTreeSearch collects a directory's matches in
 * onDirectoryDone, which runs after all its subdirectories, so files of subdirectories come first.
 * The date "today" is fixed once, when the search is built. passesAgeRule compares the file's UTC
 * date with that local date.
 */
#include "collectors/file_search.h"

#include <cstdio>
#include <ctime>

#include "collectors/directory_walk.h"
#include "platform/wildcard.h"

namespace usorn {

namespace {

using std::chrono::days;
using std::chrono::sys_days;

// Appends the files among the entries that match the pattern and the age rule.
void appendMatches(std::vector<FileEntry>& files, const std::string& directory, const DirectoryHandle& handle,
                   const DirectoryEntries& entries, const std::string& pattern, int days, sys_days today) {
    // A pattern that matches every name skips the per-name wildcard test.
    bool everyName = matchesEveryName(pattern);
    for (size_t i = 0; i < entries.size(); ++i) {
        EntryKind kind = entries.kind(i);
        if (kind == EntryKind::Directory) continue;
        if (!everyName && !matchesWildcard(pattern, entries.name(i))) continue;
        EntryDetails details;
        // Details are fetched again: an entry removed or replaced by a directory since the listing
        // is skipped.
        if (!handle.details(entries.cName(i), details) || details.isDirectory) continue;  // vanished or replaced
        if (details.isLink) {
            // A link that leads to a directory counts as one, as the
            // enumeration of other platforms reports it.
            EntryDetails target;
            // When the link's target cannot be examined, for example a dangling link, the link is
            // kept as a file.
            if (handle.targetDetails(entries.cName(i), target) && target.isDirectory) continue;
        }
        if (!passesAgeRule(details.lastWriteTime, days, today)) continue;
        FileEntry& entry = files.emplace_back();
        entry.path = directory;
        entry.name = entries.name(i);
        entry.size = details.size;
    }
}

class FileTreeSearch : public DirectoryWalk {
public:
    FileTreeSearch(std::vector<FileEntry>& files, const std::string& pattern, int days, bool recurse)
        : DirectoryWalk(Options{recurse, false}), files_(files), pattern_(pattern), days_(days), today_(localToday()) {}

protected:
    void onDirectoryDone(const std::string& directory, const DirectoryHandle& handle,
                         const DirectoryEntries& entries) override {
        appendMatches(files_, directory, handle, entries, pattern_, days_, today_);
    }

private:
    std::vector<FileEntry>& files_;
    // Only a reference is kept; the caller's pattern must outlive the search, as it does in
    // findFilesTree.
    const std::string& pattern_;
    int days_;
    sys_days today_;
};

}  // namespace

// With days 1, a file dated today passes, since today+1 > today, but one dated yesterday fails,
// since yesterday+1 equals today. With 0, any date not after today passes. With -3, only files
// dated three or more days before today pass.
bool passesAgeRule(int64_t lastWriteTime, int n, sys_days today) {
    // floor rounds toward earlier days, so times before the epoch still get their own calendar
    // date.
    sys_days fileDate = std::chrono::floor<days>(std::chrono::sys_seconds(std::chrono::seconds(lastWriteTime)));
    if (n >= 1) return fileDate + days(n) > today;
    // Negating in int64_t keeps INT_MIN from overflowing.
    return fileDate <= today - days(-static_cast<int64_t>(n));
}

sys_days localToday() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return sys_days(std::chrono::year(local.tm_year + 1900) / std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)) /
                    std::chrono::day(static_cast<unsigned>(local.tm_mday)));
}

// Returns an empty string when the time cannot be converted.
std::string utcTimeText(int64_t time) {
    std::time_t t = static_cast<std::time_t>(time);
    std::tm utc{};
    if (!gmtime_r(&t, &utc)) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

void findFiles(std::vector<FileEntry>& files, const std::string& directory, const std::string& pattern, int days) {
    findFilesTree(files, directory, pattern, days, false);
}

void findFilesTree(std::vector<FileEntry>& files, const std::string& directory, const std::string& pattern, int days,
                   bool recurse) {
    FileTreeSearch search(files, pattern, days, recurse);
    search.run(directory);
}

}  // namespace usorn
