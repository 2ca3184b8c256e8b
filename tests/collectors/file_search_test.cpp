/*
 * Tests passesAgeRule on calendar dates and findFiles and findFilesTree on temporary trees.
 * passesAgeRule is checked on fixed dates at several times of day. The file searches are checked
 * for case-insensitive wildcard matching, skipped directories, appending to the caller's vector,
 * deepest-first order, links to directories not being followed, unreadable directories, bind-mount
 * cycles, paths longer than the kernel limit and trees deeper than the descriptor limit. names and
 * sorted turn results into plain name lists so tests can compare them regardless of enumeration
 * order.
 */
#include "collectors/file_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "collectors/mount_namespace.h"
#include "collectors/temp_tree.h"

namespace usorn {
namespace {

using namespace std::chrono;
using testing::noonDaysAgo;
using testing::TempTree;

std::vector<std::string> names(const std::vector<FileEntry>& files) {
    std::vector<std::string> out;
    for (const FileEntry& f : files) out.push_back(f.name);
    return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// While alive, the process acts as the unprivileged user "nobody" when it
// runs as root, so that permissions apply to it.
class AsUnprivileged {
public:
    // wasRoot_ is cleared when seteuid fails, so the destructor restores privileges only after
    // they were actually dropped.
    AsUnprivileged() : wasRoot_(geteuid() == 0) {
        if (wasRoot_ && seteuid(65534) != 0) wasRoot_ = false;
    }
    ~AsUnprivileged() {
        // Aborts rather than go on, because later tests would otherwise run unprivileged.
        if (wasRoot_ && seteuid(0) != 0) std::abort();
    }

private:
    bool wasRoot_;
};

struct AgeCase {
    // daysBack is negative for a file dated in the future.
    int daysBack;  // the file's UTC date, days before today
    int days;      // the argument n
    // kept is the result passesAgeRule must return for that case.
    bool kept;
};

class AgeRule : public ::testing::TestWithParam<AgeCase> {};

TEST_P(AgeRule, KeepsFilesByCalendarDate) {
    const sys_days today = 2026y / December / 13;
    const AgeCase& c = GetParam();
    // Early and late in the day give the same answer: only the date counts.
    for (int64_t secondOfDay : {0, 43200, 86399}) {
        // Midnight of the date daysBack days before today, in epoch seconds, plus the time of day.
        // For example, daysBack 1 with second 43200 is noon of the day before.
        int64_t written = duration_cast<seconds>((today - days(c.daysBack)).time_since_epoch()).count() + secondOfDay;
        EXPECT_EQ(passesAgeRule(written, c.days, today), c.kept)
            << "written " << c.daysBack << " days back, n = " << c.days << ", second " << secondOfDay;
    }
}

// Positive n keeps files dated fewer than n days back: 9 back is kept and 10 back is dropped for n
// 10. Zero keeps any date up to today but not a future one. Negative n keeps files at least |n|
// days old: 7 back is kept and 6 back is dropped for n -7.
INSTANTIATE_TEST_SUITE_P(Dates, AgeRule,
                         ::testing::Values(AgeCase{0, 1, true}, AgeCase{1, 1, false}, AgeCase{1, 2, true},
                                           AgeCase{2, 2, false}, AgeCase{9, 10, true}, AgeCase{10, 10, false},
                                           AgeCase{-1, 1, true},  // dated tomorrow (clock skew): still recent
                                           AgeCase{0, 0, true}, AgeCase{-1, 0, false}, AgeCase{6, -7, false},
                                           AgeCase{7, -7, true}, AgeCase{400, -7, true}, AgeCase{99, -100, false},
                                           AgeCase{100, -100, true}));

TEST(AgeRule, CrossesMonthAndYearEnds) {
    const sys_days today = 2027y / January / 1;
    // The date one day before the new year, so the day count must cross both a month and a year
    // boundary.
    int64_t newYearsEve = duration_cast<seconds>(sys_days(2026y / December / 31).time_since_epoch()).count();
    EXPECT_TRUE(passesAgeRule(newYearsEve, 2, today));
    EXPECT_FALSE(passesAgeRule(newYearsEve, 1, today));
    EXPECT_TRUE(passesAgeRule(newYearsEve, -1, today));
}

// The test expects: the pattern matches without regard to case, "?" matches exactly one character,
// the directory d.log is never listed, and sub/deeper.log is not found because findFiles does not
// descend. The name with invalid UTF-8 bytes still matches.
TEST(FindFiles, MatchesPatternWithoutCaseAndSkipsDirectories) {
    TempTree tree;
    for (const char* name : {"a.log", "B.LOG", "c.Log.txt", "monData20261213.log", "mondata.txt", "\xff\xfe.log"})
        tree.file(name);
    tree.dir("d.log");
    tree.file("sub/deeper.log");

    struct Case {
        const char* pattern;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"*.log", {"B.LOG", "\xff\xfe.log", "a.log", "monData20261213.log"}},
        {"monData*.log", {"monData20261213.log"}},
        {"MONDATA*", {"monData20261213.log", "mondata.txt"}},
        {"*.*", {"B.LOG", "\xff\xfe.log", "a.log", "c.Log.txt", "monData20261213.log", "mondata.txt"}},
        {"*", {"B.LOG", "\xff\xfe.log", "a.log", "c.Log.txt", "monData20261213.log", "mondata.txt"}},
        {"a.log", {"a.log"}},
        {"?.log", {"B.LOG", "a.log"}},
        {"*.cis", {}},
    };
    for (const Case& c : cases) {
        std::vector<FileEntry> files;
        // n 1 keeps only files dated today, and every file here was just created.
        findFiles(files, tree.root(), c.pattern, 1);
        EXPECT_EQ(sorted(names(files)), sorted(c.expected)) << c.pattern;
        for (const FileEntry& f : files) {
            EXPECT_EQ(f.path, tree.root());
            EXPECT_EQ(f.type, "F");
        }
    }
}

TEST(FindFiles, ReportsSizeAndAppliesAgeRule) {
    TempTree tree;
    const sys_days today = localToday();
    tree.file("today.log", 1234);
    // Each file's time is placed at noon of its day, away from midnight, so the test is not
    // affected by where the day boundary falls.
    tree.setTime("today.log", noonDaysAgo(today, 0));
    tree.file("yesterday.log", 5);
    tree.setTime("yesterday.log", noonDaysAgo(today, 1));
    tree.file("week.log", 6);
    tree.setTime("week.log", noonDaysAgo(today, 7));
    tree.file("six.log", 7);
    tree.setTime("six.log", noonDaysAgo(today, 6));

    struct Case {
        int days;
        std::vector<std::string> expected;
    };
    // Today's, yesterday's, the six-day-old and the seven-day-old files are sorted by each n
    // exactly as the age-rule cases predict.
    for (const Case& c : std::vector<Case>{{1, {"today.log"}},
                                           {2, {"today.log", "yesterday.log"}},
                                           {-7, {"week.log"}},
                                           {-6, {"six.log", "week.log"}},
                                           {0, {"six.log", "today.log", "week.log", "yesterday.log"}}}) {
        std::vector<FileEntry> files;
        findFiles(files, tree.root(), "*.log", c.days);
        EXPECT_EQ(sorted(names(files)), c.expected) << "days " << c.days;
    }
    std::vector<FileEntry> files;
    findFiles(files, tree.root(), "today.log", 1);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].size, 1234);
}

TEST(FindFiles, AppendsToTheList) {
    TempTree tree;
    tree.file("x.log");
    // The vector starts with one default entry and ends with two, so results are appended rather
    // than replacing what is there.
    std::vector<FileEntry> files(1);
    findFiles(files, tree.root(), "*.log", 1);
    EXPECT_EQ(files.size(), 2u);
}

TEST(FindFilesTree, ListsSubdirectoriesBeforeTheDirectoryItself) {
    TempTree tree;
    tree.file("top.log");
    tree.file("a/mid.log");
    tree.file("a/b/deep.log");
    tree.file("a/b/other.txt");

    std::vector<FileEntry> files;
    // With recursion on, the deepest directory's matches come first and the root's last; with
    // recursion off, only the root is searched.
    findFilesTree(files, tree.root(), "*.log", 1, true);
    ASSERT_EQ(names(files), (std::vector<std::string>{"deep.log", "mid.log", "top.log"}));
    EXPECT_EQ(files[0].path, tree.path("a/b"));
    EXPECT_EQ(files[1].path, tree.path("a"));
    EXPECT_EQ(files[2].path, tree.root());

    files.clear();
    findFilesTree(files, tree.root(), "*.log", 1, false);
    EXPECT_EQ(names(files), std::vector<std::string>{"top.log"});
}

TEST(FindFilesTree, MissingDirectoryGivesNothing) {
    TempTree tree;
    std::vector<FileEntry> files;
    // A missing directory and an empty path add nothing and do not fail.
    findFilesTree(files, tree.path("missing"), "*", 1, true);
    findFiles(files, tree.path("missing"), "*", 1);
    findFiles(files, "", "*", 1);
    EXPECT_TRUE(files.empty());
}

TEST(FindFilesTree, DoesNotFollowLinksToDirectories) {
    TempTree tree;
    tree.file("a/f.log");
    tree.link("..", "a/up");      // a cycle back to the root
    tree.link(".", "self");       // a cycle onto itself
    tree.link("a", "alias");      // a second way into a
    tree.link("a/f.log", "link.log");  // a link to a file is a file

    std::vector<FileEntry> files;
    findFilesTree(files, tree.root(), "*.log", 1, true);
    // Neither the cycles nor alias are descended into, so f.log appears once; the link to a file
    // is listed as a file.
    EXPECT_EQ(sorted(names(files)), (std::vector<std::string>{"f.log", "link.log"}));
    files.clear();
    findFilesTree(files, tree.root(), "*", 1, true);
    EXPECT_EQ(sorted(names(files)), (std::vector<std::string>{"f.log", "link.log"}))
        << "links to directories count as directories, not files";
}

TEST(FindFilesTree, SkipsUnreadableDirectories) {
    TempTree tree;
    tree.file("top.log");
    tree.file("locked/hidden.log");
    tree.file("open/seen.log");
    tree.file("closed/inside.log");
    chmod(tree.path("locked").c_str(), 0);
    // Mode 0 blocks everything, and 0311 allows entering but not listing, so neither directory's
    // file may appear.
    chmod(tree.path("closed").c_str(), 0311);  // can enter, cannot list

    // Declared after tree, so privileges come back before TempTree is destroyed. The chmod calls
    // run first, while still root.
    AsUnprivileged unprivileged;
    std::vector<FileEntry> files;
    findFilesTree(files, tree.root(), "*.log", 1, true);
    EXPECT_EQ(sorted(names(files)), (std::vector<std::string>{"seen.log", "top.log"}));
    files.clear();
    findFiles(files, tree.path("locked"), "*", 1);
    EXPECT_TRUE(files.empty());
}

TEST(FindFilesTree, SearchesABindMountedDirectoryOnce) {
    TempTree tree;
    tree.file("a/f.log");
    tree.file("a/sub/g.log");
    tree.dir("b");
    tree.dir("a/sub/loop");
    std::optional<bool> ok = testing::inMountNamespace([&] {
        // Both mounts exist only inside the child's namespace. _exit(2) is the code that
        // inMountNamespace reports as no result, which the test turns into a skip.
        if (mount(tree.path("a").c_str(), tree.path("b").c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(2);
        // a/sub/loop now shows a inside itself, a cycle a walk would enter again and again if it
        // did not recognise a directory it had already visited.
        if (mount(tree.path("a").c_str(), tree.path("a/sub/loop").c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(2);
        std::vector<FileEntry> files;
        findFilesTree(files, tree.root(), "*.log", 1, true);
        return sorted(names(files)) == std::vector<std::string>{"f.log", "g.log"};
    });
    if (!ok) GTEST_SKIP() << "no private mounts on this machine";
    EXPECT_TRUE(*ok);
}

TEST(FindFilesTree, HandlesPathsLongerThanTheKernelTakesAtOnce) {
    TempTree tree;
    const std::string name(200, 'd');
    // 30 levels of 200-byte names: about 6 KB of path.
    std::string relative;
    // The tree is built step by step with mkdirat and openat relative to a descriptor, because the
    // full path grows past what one path-taking call accepts. Each step closes the previous
    // descriptor.
    int fd = open(tree.root().c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
        relative += (relative.empty() ? "" : "/") + name;
    }
    int file = openat(fd, "deep.log", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    close(file);
    close(fd);

    std::vector<FileEntry> files;
    findFilesTree(files, tree.root(), "*.log", 1, true);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, tree.path(relative));
    // Thirty 200-byte names plus separators exceed 4096 bytes, so the walk cannot have depended on
    // one path-taking call per directory.
    EXPECT_GT(files[0].path.size(), 4096u);

    files.clear();
    findFiles(files, tree.path(relative), "deep.log", 1);
    EXPECT_EQ(files.size(), 1u);
}

TEST(FindFilesTree, WalksTreesDeeperThanTheDescriptorLimit) {
    TempTree tree;
    // 300 nested directories, with a file at every tenth level.
    std::string relative;
    for (int i = 0; i < 300; ++i) {
        relative += (relative.empty() ? "" : "/") + std::string("d");
        // A file is added when i is 9, 19, … 299, named level10 to level300, which gives 30 files.
        if (i % 10 == 9) tree.file(relative + "/level" + std::to_string(i + 1) + ".log");
    }
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit lowered = saved;
    // The soft limit of 100 is below the 300 levels, so the walk cannot keep one open descriptor
    // per level.
    lowered.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<FileEntry> files;
    findFilesTree(files, tree.root(), "*.log", 1, true);
    // Restored before any assertion, so a failing ASSERT cannot leave the process with the lowered
    // limit.
    setrlimit(RLIMIT_NOFILE, &saved);

    ASSERT_EQ(files.size(), 30u);
    // Deepest first: level300 leads and level10 ends the list.
    EXPECT_EQ(files.front().name, "level300.log");
    EXPECT_EQ(files.back().name, "level10.log");
}

}  // namespace
}  // namespace usorn
