// usorn logs, run as a program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "engine/inspection_file.h"
#include "engine/temp_dir.h"
#include "log_fixtures.h"

namespace usorn {
namespace {

using test::fixture;
using test::TempDir;

// exitCode stays -1 when the pipe cannot be opened or the program did not exit normally.
struct CommandRun {
    int exitCode = -1;
    std::string out;
};

// Runs the program in dir; standard output only (the progress goes to the
// error stream).
CommandRun usorn(const TempDir& dir, const std::string& args) {
    // After changing into dir, the error stream goes to progress.txt there; tests read progress
    // from that file, while out holds standard output.
    std::string command = "cd '" + dir.path() + "' && USORN_HOME='" + dir.path() + "' '" USORN_BINARY "' " + args +
                          " 2>progress.txt";
    CommandRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
    int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// One IIS file: the report lists 6 events in 5 groups, then one tab-separated row per group in the
// header's column order.
TEST(LogsCommand, ListsTheWebServerGroupsAndSavesTheResult) {
    TempDir dir;
    std::string logs = dir.file("W3SVC1");
    std::filesystem::create_directories(logs);
    test::writeFile(logs + "/u_ex1.log", test::readFile(fixture("iis_header_line3.log")));
    CommandRun run = usorn(dir, "logs --kind iis --days 0 --dir W3SVC1 --out logs.cis");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out.rfind("总事件数：6\n事件分类数：5\nURI\t级别\t次数\t平均时长\t最大时长\t最近时间\t最远时间\t消息样本\n", 0), 0u)
        << run.out;
    EXPECT_NE(run.out.find("\n /api/orders/list \tERR:404\t2\t17\t20\t2024-05-01 08:00:02\t2024-05-01 09:00:06\t2024-05-01 "
                           "08:00:02 10.0.0.5 GET /api/orders/list - 443 - 10.0.0.9 Mozilla/5.0 - 404 0 2 15\n"),
              std::string::npos)
        << run.out;
    std::string progress = test::readFile(dir.file("progress.txt"));
    // Progress names the file by the relative path given to --dir, together with the fixture's
    // size in bytes.
    EXPECT_NE(progress.find("分析日志文件[W3SVC1/u_ex1.log],大小[1197]\t分析成功\n分析日志完成\n"), std::string::npos)
        << progress;

    CheckData data;
    LogResults results;
    ASSERT_EQ(readInspectionFile(dir.file("logs.cis"), data, results), InspectionStatus::Ok);
    ASSERT_EQ(results.count("IISLog"), 1u);
    EXPECT_EQ(results.at("IISLog")->entries.size(), 6u);
}

// Multi-line samples are flattened: the newline before each "   在" becomes a space, giving four
// spaces in a row.
TEST(LogsCommand, ApplicationLogsListTheSampleFileAndBadKindsAreRefused) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("app"));
    test::writeFile(dir.file("app/a.log"), test::readFile(fixture("app_block.log")));
    CommandRun run = usorn(dir, "logs --kind app --dir app");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out,
              "总事件数：2\n事件分类数：2\n文件\t级别\t次数\t最近时间\t最远时间\t消息样本\n"
              "app/a.log\tError\t1\t2024-05-01 08:32:00\t2024-05-01 08:32:00\t打印失败\n"
              "app/a.log\tError\t1\t2024-05-01 08:30:12\t2024-05-01 08:30:12\t未将对象引用设置到对象的实例    在 "
              "OrderService.Load()    在 Program.Main()\n");
    // An unknown kind and a missing --dir both end with a nonzero exit code.
    EXPECT_NE(usorn(dir, "logs --kind nginx --dir app").exitCode, 0);
    EXPECT_NE(usorn(dir, "logs --kind app").exitCode, 0);
}

}  // namespace
}  // namespace usorn
