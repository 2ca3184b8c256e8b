// usorn check and usorn show, run as the program itself.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "engine/inspection_file.h"
#include "temp_dir.h"

namespace usorn {
namespace {

using test::readFile;
using test::TempDir;

struct CommandRun {
    int exitCode = -1;
    std::string out;
};

// Runs usorn with the arguments in dir (also its program directory).
CommandRun usorn(const TempDir& dir, const std::string& args) {
    std::string command = "cd '" + dir.path() + "' && USORN_HOME='" + dir.path() + "' '" + USORN_BINARY + "' " + args +
                          " 2>/dev/null";
    CommandRun run;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
    int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(CheckCommand, QuickCheckPrintsProgressAndSavesWhereAsked) {
    TempDir dir;
    CommandRun run = usorn(dir, "check --quick --out quick.cis");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out.rfind("初始化采集器...\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("系统监测完成\nquick.cis\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    CheckData data;
    LogResults logs;
    EXPECT_EQ(readInspectionFile(dir.file("quick.cis"), data, logs), InspectionStatus::Ok);
}

TEST(CheckCommand, ShowPrintsTablesAndLogGroupsAndRefusesBadFiles) {
    TempDir dir;
    std::string fixture = std::string(USORN_TEST_SOURCE_DIR) + "/engine/fixtures/small.cis";
    CommandRun all = usorn(dir, "show '" + fixture + "'");
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_NE(all.out.find("[disk]\nID    ,Name        ,Size        \n0000  ,C:          ,100         \n"),
              std::string::npos)
        << all.out;
    EXPECT_NE(all.out.find("[systeminfo]\nName:\t主机1\n"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("[log IISLog] entries 1, groups 1\n"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find(" /a -:ERR:404"), std::string::npos) << all.out;

    CommandRun one = usorn(dir, "show '" + fixture + "' --table systeminfo");
    EXPECT_EQ(one.out, "[systeminfo]\nName:\t主机1\n\n");
    EXPECT_EQ(usorn(dir, "show '" + fixture + "' --table nothing").exitCode, 1);
    test::writeFile(dir.file("bad.cis"), "QZMA1.0.1");
    EXPECT_EQ(usorn(dir, "show bad.cis").exitCode, 1);
}

}  // namespace
}  // namespace usorn
