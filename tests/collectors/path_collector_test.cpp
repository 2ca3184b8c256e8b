/*
 * Tests PathCollector, which runs a path metric's script of a command word, a directory and
 * sometimes an argument, and the "files" command of the built binary. pathDef builds the
 * definition from catalogue-style XML with six fields, one of which the collector does not fill.
 * run collects with a fresh collector. rows flattens each record into "Type Path|Name Size" in key
 * order so whole tables compare as strings. The tests cover registry lookup, scripts too short to
 * use, unknown commands, and the list, search and bigfile commands.
 */
#include "collectors/path_collector.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "collectors/collector_registry.h"
#include "collectors/mount_namespace.h"
#include "collectors/temp_tree.h"
#include "platform/process_runner.h"

namespace usorn {
namespace {

using testing::TempTree;

// A path metric as the catalogue declares them, with one extra field that
// the collector does not know.
std::unique_ptr<MetricDef> pathDef(const std::string& script) {
    // Extra is declared but not produced by the collector; the tests expect it present and empty
    // in every record.
    std::string xml =
        "<metrics><metric id=\"WERArch\" type=\"path\" desc=\"t\"><script>" + script +
        "</script><parser>Table</parser><fields>"
        "<field name=\"Datetime\" type=\"string\"/><field name=\"Type\" type=\"string\"/>"
        "<field name=\"Path\" type=\"string\"/><field name=\"Name\" type=\"string\"/>"
        "<field name=\"Size\" type=\"string\"/><field name=\"Extra\" type=\"string\"/>"
        "</fields></metric></metrics>";
    MetricDefs defs;
    EXPECT_TRUE(loadMetricDefs(xml, defs));
    // at throws std::out_of_range if loading failed to produce this id, after the EXPECT has
    // recorded the failure.
    return std::move(defs.at("WERArch"));
}

std::unique_ptr<MetricTable> run(const std::string& script) {
    PathCollector collector;
    // The definition is a temporary that lives until collect returns.
    return collector.collect(*pathDef(script));
}

// The records in key order as "Type Path|Name Size".
std::vector<std::string> rows(const MetricTable& table) {
    std::vector<std::string> out;
    // records is iterated in key order, so rows reflects the collector's numbering.
    for (const auto& [key, record] : table.records)
        out.push_back(record->valueOf("Type") + " " + record->valueOf("Path") + "|" + record->valueOf("Name") + " " +
                      record->valueOf("Size"));
    return out;
}

// A directory's own size as the file system reports it.
std::string sizeOf(const std::string& path) {
    struct stat st;
    // A directory's size depends on the file system, so expected rows ask lstat instead of fixing
    // a number; "?" marks a failed lstat.
    return lstat(path.c_str(), &st) == 0 ? std::to_string(st.st_size) : "?";
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(PathCollector, IsTheCollectorOfPathMetrics) {
    EXPECT_NE(dynamic_cast<PathCollector*>(CollectorRegistry::instance().find(KindPath)), nullptr);
}

TEST(PathCollector, ScriptsWithoutEnoughWordsGiveNoTable) {
    TempTree tree;
    // No command word, a command without a directory, and bigfile without its minimum all give no
    // table at all.
    for (const std::string& script : std::vector<std::string>{"", "bigfile", "list", "   list   ", "bigfile " + tree.root()})
        EXPECT_EQ(run(script), nullptr) << '"' << script << '"';
}

TEST(PathCollector, UnknownCommandsAndMissingDirectoriesGiveAnEmptyTable) {
    TempTree tree;
    tree.file("a.dmp");
    // Unknown command words, including "List" with a capital letter, and missing directories give
    // a table with the metric's id but no records.
    for (const std::string& script : std::vector<std::string>{"frob " + tree.root(), "List " + tree.root(), "list " + tree.path("missing"),
                               "search " + tree.path("missing") + "/*.dmp", "bigfile " + tree.path("missing") + " 1"}) {
        auto table = run(script);
        ASSERT_NE(table, nullptr) << script;
        EXPECT_TRUE(table->records.empty()) << script;
        EXPECT_EQ(table->id, "WERArch");
    }
}

TEST(PathCollector, ListGivesOneRecordPerEntryWithItsFields) {
    TempTree tree;
    tree.file("one.txt", 10);
    // A size past 32 bits checks that sizes are not truncated.
    tree.file("two.dmp", 5368709120LL);  // 5 GiB, sparse
    tree.dir("sub");
    tree.setTime("one.txt", 1765584245);  // 2025-12-13 00:04:05 UTC
    tree.setTime("sub", 946684799);       // 1999-12-31 23:59:59 UTC

    // The times are the platform's (UTC), whatever the local time zone.
    std::string savedZone = std::getenv("TZ") ? std::getenv("TZ") : "";
    bool hadZone = std::getenv("TZ") != nullptr;
    // A zone away from UTC makes a local-time rendering visibly differ from the expected UTC
    // strings. TZ is restored before the assertions run.
    setenv("TZ", "CST-8", 1);
    tzset();
    auto table = run("list   " + tree.root());  // a run of blanks is one separator
    if (hadZone)
        setenv("TZ", savedZone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(sorted(rows(*table)), (std::vector<std::string>{"D " + tree.root() + "|sub " + sizeOf(tree.path("sub")),
                                                              "F " + tree.root() + "|one.txt 10",
                                                              "F " + tree.root() + "|two.dmp 5368709120"}));
    // Record keys start at "0000".
    EXPECT_EQ(table->records.begin()->first, "0000");
    for (const auto& [key, record] : table->records) {
        const std::string& name = record->valueOf("Name");
        if (name == "one.txt") {
            EXPECT_EQ(record->valueOf("Datetime"), "2025-12-13 00:04:05");
        }
        if (name == "sub") {
            EXPECT_EQ(record->valueOf("Datetime"), "1999-12-31 23:59:59");
        }
        ASSERT_NE(record->findField("Extra"), nullptr);
        EXPECT_EQ(record->valueOf("Extra"), "");
    }
}

TEST(PathCollector, SearchListsDeeperMatchesFirst) {
    TempTree tree;
    tree.file("x.dmp");
    tree.file("note.txt");
    tree.file("a/X.DMP");
    tree.file("a/b/x.dmp");
    tree.dir("a/b/old.dmp");

    // Matching is case-insensitive, and the directory old.dmp matches too and is listed with type
    // D. Files created without a size are expected at 3 bytes.
    auto table = run("search " + tree.root() + "/*.dmp");
    ASSERT_NE(table, nullptr);
    std::vector<std::string> got = rows(*table);
    ASSERT_EQ(got.size(), 4u);
    // Within one directory the enumeration decides; across directories the
    // deeper ones come first.
    EXPECT_EQ(sorted({got[0], got[1]}),
              sorted({"F " + tree.path("a/b") + "|x.dmp 3", "D " + tree.path("a/b") + "|old.dmp " + sizeOf(tree.path("a/b/old.dmp"))}));
    EXPECT_EQ(got[2], "F " + tree.path("a") + "|X.DMP 3");
    EXPECT_EQ(got[3], "F " + tree.root() + "|x.dmp 3");
}

TEST(PathCollector, SearchArgumentSplitsAtTheLastSeparator) {
    struct Case {
        const char* argument;
        const char* directory;
        const char* pattern;
    };
    // The argument is cut at its last separator. With none, or only a leading one, the search
    // covers "./" with the pattern "*.*".
    const Case cases[] = {
        {"/var/crash/*.dmp", "/var/crash", "*.dmp"},
        {"dumps/x.dmp", "dumps", "x.dmp"},
        {"a/b/", "a/b", ""},
        {"x.dmp", "./", "*.*"},   // no separator: the current directory, every name
        {"/x.dmp", "./", "*.*"},  // only a leading separator: the same
    };
    for (const Case& c : cases) {
        SearchTarget target = splitSearchArgument(c.argument);
        EXPECT_EQ(target.directory, c.directory) << c.argument;
        EXPECT_EQ(target.pattern, c.pattern) << c.argument;
    }
}

TEST(PathCollector, SearchWithoutSeparatorListsTheCurrentDirectory) {
    TempTree tree;
    tree.file("any.txt");
    tree.file("sub/deep.log");
    std::filesystem::path before = std::filesystem::current_path();
    // The working directory is changed for the run and restored before any assertion.
    std::filesystem::current_path(tree.root());
    auto table = run("search x.dmp");
    std::filesystem::current_path(before);
    ASSERT_NE(table, nullptr);
    std::vector<std::string> got = rows(*table);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "F ./sub|deep.log 3");
    // The test expects "*.*" to match sub as well, though sub has no dot. Paths are reported
    // relative to "./", and deeper matches still come first.
    EXPECT_EQ(sorted({got[1], got[2]}), sorted({"F ./|any.txt 3", "D ./|sub " + sizeOf(tree.path("sub"))}));
}

// The records bigfile should give, in enumeration order, each directory's
// files at the place the directory is met.
void expectedBigFiles(const std::filesystem::path& dir, int64_t minimum, std::vector<std::string>& out) {
    // Mirrors bigfile: links are skipped, a directory's files are added where it is met, and only
    // files of at least the minimum size count, in directory_iterator order.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.is_symlink()) continue;
        if (entry.is_directory())
            expectedBigFiles(entry.path(), minimum, out);
        else if (static_cast<int64_t>(entry.file_size()) >= minimum)
            out.push_back("F " + dir.string() + "|" + entry.path().filename().string() + " " +
                          std::to_string(entry.file_size()));
    }
}

TEST(PathCollector, BigFileListsFilesOfAtLeastTheMinimumInEnumerationOrder) {
    TempTree tree;
    tree.file("small", 99);
    tree.file("exact", 100);
    tree.file("huge", 5368709120LL);
    for (const char* d : {"a", "b", "c"}) {
        tree.file(std::string(d) + "/big1", 1000);
        tree.file(std::string(d) + "/big2", 2000);
        tree.file(std::string(d) + "/tiny", 1);
        tree.file(std::string(d) + "/deeper/big3", 3000);
    }
    tree.link("huge", "link-to-huge");  // the file is listed where it lies
    tree.link("..", "a/up");            // a cycle

    auto table = run("bigfile " + tree.root() + "  100");
    ASSERT_NE(table, nullptr);
    std::vector<std::string> expected;
    expectedBigFiles(tree.root(), 100, expected);
    // exact and huge at the top plus big1, big2 and big3 under each of a, b and c: 2 + 9 = 11.
    // small, tiny, the link and the cycle add nothing.
    EXPECT_EQ(expected.size(), 11u);
    EXPECT_EQ(rows(*table), expected);
    EXPECT_NE(std::find(expected.begin(), expected.end(), "F " + tree.root() + "|huge 5368709120"), expected.end());
}

TEST(PathCollector, BigFileStaysOffPseudoFileSystems) {
    // A minimum of 1 under /proc still yields no records.
    auto table = run("bigfile /proc 1");
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->records.empty()) << "/proc/kcore is no file on a disk";

    TempTree tree;
    tree.file("real", 500);
    tree.dir("proc");
    tree.dir("sys");
    std::optional<bool> ok = testing::inMountNamespace([&] {
        // proc and sysfs are mounted inside the tree in a private namespace; only the real file
        // may be listed.
        if (mount("proc", tree.path("proc").c_str(), "proc", 0, nullptr) != 0) _exit(2);
        if (mount("sysfs", tree.path("sys").c_str(), "sysfs", 0, nullptr) != 0) _exit(2);
        auto inner = run("bigfile " + tree.root() + " 1");
        return inner && rows(*inner) == std::vector<std::string>{"F " + tree.root() + "|real 500"};
    });
    if (!ok) GTEST_SKIP() << "no private mounts on this machine";
    EXPECT_TRUE(*ok);
}

TEST(FilesCommand, PrintsDirectoryNameAndSize) {
    TempTree tree;
    tree.file("a.LOG", 12);
    tree.file("sub/b.log", 7);
    tree.file("sub/c.txt", 7);
    // Each line is directory, name and size separated by tabs, deeper directories first, and a.LOG
    // shows the pattern ignores case.
    auto result = runCaptured(std::vector<std::string>{USORN_BINARY, "files", tree.root(), "*.log", "1", "--recurse"});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_EQ(result->output, tree.path("sub") + "\tb.log\t7\n" + tree.root() + "\ta.LOG\t12\n");

    // n -7 keeps only files at least seven days old, and these were just made, so nothing prints.
    result = runCaptured(std::vector<std::string>{USORN_BINARY, "files", tree.root(), "*.log", "-7"});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_EQ(result->output, "");
}

}  // namespace
}  // namespace usorn
