/*
 * Runs the engine's process check and process analysis against a live child process. Each test
 * gets a temporary working directory holding two shell scripts, a forked child that only pauses,
 * and a CCheckService built from four inline metric definitions, with its progress text sent to
 * Recording. checkProcess writes a report file, named from processName and processId, holding the
 * sections of the metrics that succeed. analyzeProcess instead attaches those results as
 * sub-tables to the record in processRecord. Recording can cancel the engine once the first metric
 * has succeeded.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "collectors/collector_registry.h"
#include "engine/check_service.h"
#include "engine/text_format.h"

using namespace usorn;

namespace {

// Returns the whole file as bytes, or an empty string when it cannot be opened, so a missing
// report fails the later checks.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Progress sink that keeps every appended text in order and counts the finished calls.
class Recording : public IProgress {
public:
    void appendText(const std::string& text) override {
        texts += text;
        // Fires on the result text appended after a metric that succeeds, so the run is cancelled
        // just after the first metric. engine must be set before this runs.
        if (cancelAfter && text == "\t检查成功。\r\n") engine->cancel();
    }
    void finished() override { ++finishedCalls; }
    std::string texts;
    int finishedCalls = 0;
    bool cancelAfter = false;
    CCheckService* engine = nullptr;
};

// The four process metrics: threads and modules for real, the dump from a
// script that prints its key line, the handles from a script that fails.
std::string definitions(const std::string& dir) {
    // Metrics run in the listed order. exitCode='NonZero' lets dump.sh's exit 3 count as success,
    // and the KeyValue parser takes the value after initiated: as DumpFile. procHandles lacks that
    // attribute, so fail.sh's exit 1 makes it fail.
    return "<m>"
           "<metric id='ProcessThreads' type='proc' desc='线程信息'><script>threadinfo</script><fields>"
           "<field name='threadID'/><field name='createTime'/><field name='kernelTime'/><field name='usrTime'/>"
           "<field name='stackImage'/><field name='contextImage'/></fields></metric>"
           "<metric id='procDump' type='cmd' isCollect='0' desc='进程转储'><script>" + dir +
           "/dump.sh</script><parser exitCode='NonZero'>KeyValue</parser><fields><field name='DumpFile' "
           "script='initiated:'/></fields></metric>"
           "<metric id='ProcessModule' type='proc' desc='模块信息'><script>modinfo</script><fields>"
           "<field name='modBaseAddr'/><field name='modEndAddr'/><field name='szModule'/><field name='szExePath'/>"
           "</fields></metric>"
           "<metric id='procHandles' type='cmd' desc='句柄信息'><script>" + dir +
           "/fail.sh</script><parser skip='5'>Line</parser><fields><field name='Line'/></fields></metric>"
           "</m>";
}

class ProcessRuns : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/usorn-proc-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // dump.sh builds its path from $1. The expected x_<child>.core shows that the engine
        // passes the pid as that argument.
        std::ofstream(dir + "/dump.sh") << "#!/bin/sh\necho \"initiated: " << dir << "/x_$1.core\"\nexit 3\n";
        std::ofstream(dir + "/fail.sh") << "#!/bin/sh\nexit 1\n";
        chmod((dir + "/dump.sh").c_str(), 0755);
        chmod((dir + "/fail.sh").c_str(), 0755);
        // Report names are relative to the working directory, so the test moves into the temporary
        // directory, and TearDown moves back before deleting it.
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        // The child gives the collectors a live process with a known pid. It pauses forever and
        // never reaches test code, so only TearDown ends it.
        child = fork();
        if (child == 0) {
            for (;;) pause();
        }
        CheckServiceSetup setup;
        setup.definitionTexts = std::vector<std::string>{definitions(dir)};
        setup.settings = &settings;
        setup.settingsPath = dir + "/sorn.xml";
        setup.serviceLogPath = dir + "/svc.log";
        engine = std::make_unique<CCheckService>(setup);
        engine->progress = &progress;
        // Linking the engine back into progress lets Recording cancel mid-run.
        progress.engine = engine.get();
    }
    void TearDown() override {
        // The paused child cannot ignore SIGKILL, and waitpid then reaps it.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        EXPECT_EQ(chdir(oldDir), 0);
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    // A row of the process table naming the child.
    MetricRecord processRow(const std::string& key) const {
        MetricRecord record;
        record.key = key;
        auto pid = std::make_unique<MetricField>();
        pid->name = "PID";
        pid->value = std::to_string(child);
        record.setField(std::move(pid));
        return record;
    }

    std::string dir;
    char oldDir[4096] = {0};
    pid_t child = -1;
    SettingsMap settings;
    std::unique_ptr<CCheckService> engine;
    Recording progress;
};

}  // namespace

// The name is ./ then processName, an underscore, the year less 2000 with a two-digit month and
// day, an underscore, processId and .txt.
TEST_F(ProcessRuns, ReportNameIsProcessNameShortDateAndId) {
    engine->processName = "x.exe";
    engine->processId = 12;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    EXPECT_EQ(engine->processReportName(),
              format("./x.exe_%d%02d%02d_12.txt", tm.tm_year + 1900 - 2000, tm.tm_mon + 1, tm.tm_mday));
}

TEST_F(ProcessRuns, ProcessCheckWritesTheSectionsOfTheMetricsThatSucceed) {
    engine->processName = "child";
    engine->processId = child;
    // Three of the four metrics succeed, and the return value is that count.
    EXPECT_EQ(engine->checkProcess(), 3);
    std::string path = engine->processReportName();
    EXPECT_EQ(progress.texts, format("开始采集进程信息：child[%d]\r\n"
                                     "开始采集：线程信息...\t检查成功。\r\n"
                                     "开始采集：进程转储...\t检查成功。\r\n"
                                     "开始采集：模块信息...\t检查成功。\r\n"
                                     "开始采集：句柄信息...\t检查失败。\r\n"
                                     "检查进程完成，信息保存在文件[%s]中。\r\n",
                                     child, path.c_str()));
    EXPECT_EQ(engine->done.load(), 1);
    EXPECT_EQ(progress.finishedCalls, 1);
    std::string report = readFile(path);
    const std::string rule = "=====================================\n";
    // The report opens with the threads section between two rule lines, with a count of 1 for the
    // single-threaded child before the first thread id.
    EXPECT_EQ(report.rfind(rule + "ProcessThreads信息\n" + rule + "线程数：1\n线程ID：", 0), 0u) << report;
    // The dump section holds DumpFile, a tab and the path dump.sh printed. The modules section
    // follows directly, so sections keep the definition order.
    EXPECT_NE(report.find(rule + "procDump信息\n" + rule + "DumpFile:\t" + dir + "/x_" + std::to_string(child) +
                          ".core\n" + rule + "ProcessModule信息\n" + rule + "序号  modBaseAddr      "),
              std::string::npos)
        << report;
    // The failed handles metric leaves no section at all.
    EXPECT_EQ(report.find("procHandles信息"), std::string::npos);
}

TEST_F(ProcessRuns, CancellingAfterTheFirstMetricLeavesOneSection) {
    engine->processName = "child";
    engine->processId = child;
    progress.cancelAfter = true;
    // Only the threads metric finished before the cancel, so 1 is returned, a cancel line replaces
    // the completion line, and the report holds that one section.
    EXPECT_EQ(engine->checkProcess(), 1);
    EXPECT_NE(progress.texts.find("\t检查成功。\r\n检查进程被取消。\r\n"), std::string::npos) << progress.texts;
    EXPECT_EQ(progress.texts.find("检查进程完成"), std::string::npos);
    std::string report = readFile(engine->processReportName());
    EXPECT_NE(report.find("ProcessThreads信息"), std::string::npos);
    EXPECT_EQ(report.find("procDump信息"), std::string::npos);
}

// The slashes put the report under directories that do not exist, so the open fails. 0 is
// returned, no collector runs, the failure text without a line ending is the only progress, and
// done is still set.
TEST_F(ProcessRuns, ReportFileThatCannotBeOpenedRunsNoCollector) {
    engine->processName = "no/such/dir/x";
    engine->processId = child;
    EXPECT_EQ(engine->checkProcess(), 0);
    EXPECT_EQ(engine->processReportName().rfind("./no/such/dir/x_", 0), 0u);
    EXPECT_EQ(progress.texts, "打开保存文件[" + engine->processReportName() + "]失败！");
    EXPECT_EQ(engine->done.load(), 1);
}

TEST_F(ProcessRuns, AnalysisAttachesSubTablesToTheProcessRow) {
    MetricRecord record = processRow("test_process#01");
    engine->processRecord = &record;
    engine->analyzeProcess();
    EXPECT_EQ(progress.texts, "开始采集：线程信息...\t检查成功。\r\n"
                              "开始采集：进程转储...\t检查成功。\r\n"
                              "开始采集：模块信息...\t检查成功。\r\n"
                              "开始采集：句柄信息...\t检查失败。\r\n"
                              "系统监测完成\r\n");
    std::vector<std::string> ids;
    for (const auto& [id, table] : record.subTables) ids.push_back(id);
    // Sub-tables come out in byte order of id, so the capital-P ids come before procDump, and the
    // failed procHandles is absent. unsavedData of 1 marks the record as changed.
    EXPECT_EQ(ids, (std::vector<std::string>{"ProcessModule", "ProcessThreads", "procDump"}));
    EXPECT_EQ(engine->unsavedData, 1);
    EXPECT_EQ(engine->done.load(), 1);
}

// A key naming another program stops the analysis before any metric runs. The result is one
// refusal line, no sub-tables and unsavedData 0, and finished is still called once.
TEST_F(ProcessRuns, AnalysisRefusesARowThatNoLongerDescribesTheProcess) {
    MetricRecord record = processRow("someotherprogram#01");
    engine->processRecord = &record;
    engine->analyzeProcess();
    EXPECT_EQ(progress.texts, "进程与系统当前的进程信息不符合！请在检测机器上检测后分析。\r\n");
    EXPECT_TRUE(record.subTables.empty());
    EXPECT_EQ(engine->unsavedData, 0);
    EXPECT_EQ(progress.finishedCalls, 1);
}

TEST_F(ProcessRuns, CancelledAnalysisClearsTheSubTables) {
    // A key without the #01 suffix is still accepted.
    MetricRecord record = processRow("test_process");
    engine->processRecord = &record;
    progress.cancelAfter = true;
    engine->analyzeProcess();
    // Cancelling after the threads metric leaves no sub-tables at all, not even the one from the
    // metric that succeeded, and unsavedData stays 0.
    EXPECT_EQ(progress.texts, "开始采集：线程信息...\t检查成功。\r\n检查系统被取消。\r\n");
    EXPECT_TRUE(record.subTables.empty());
    EXPECT_EQ(engine->unsavedData, 0);
}
