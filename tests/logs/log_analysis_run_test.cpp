// The engine's separate log analysis and the reports it builds after a
// check or after reading an inspection file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "collectors/collector_registry.h"
#include "engine/check_service.h"
#include "engine/settings_file.h"
#include "engine/temp_dir.h"
#include "logs/iis_log_analyzer.h"
#include "logs/log4j_log_analyzer.h"
#include "logs/log_analyzer_registry.h"
#include "log_fixtures.h"

namespace usorn {
namespace {

using test::fixture;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Keeps every progress text in arrival order and counts finished() calls, so a test can check the
// exact sequence of lines a run produces.
class RecordingProgress : public IProgress {
public:
    std::vector<std::string> texts;
    int finishedCount = 0;
    // Optional hook run on each text; the cancelling test uses it to cancel the engine while a
    // file is still being analyzed.
    std::function<void(const std::string&)> onText;
    void appendText(const std::string& text) override {
        texts.push_back(text);
        // The text is recorded before the hook runs, so a line that triggers a cancel is itself in
        // texts.
        if (onText) onText(text);
    }
    void finished() override { ++finishedCount; }
};

// Registered for the SQL kind: prepare() reports failure and collect() hands back no table.
class NoDatabase : public ICollector {
public:
    bool prepare() override { return false; }
    std::unique_ptr<MetricTable> collect(const MetricDef&) override { return nullptr; }
};

// Serves the event log and both error log tables of a check.
class StandInWmi : public ICollector {
public:
    // Builds a table for the requested metric and fills it by id: two crash events, one line for
    // SQLServerErrorLog, and two lines for any other id, which in the catalogue means
    // SQLServerErrorLog1.
    std::unique_ptr<MetricTable> collect(const MetricDef& def) override {
        auto table = std::make_unique<MetricTable>(def);
        auto add = [&](std::vector<std::pair<const char*, const char*>> fields) {
            auto record = std::make_unique<MetricRecord>();
            // Keys come from the table in insertion order; the first record of SQLServerErrorLog
            // is the one later looked up as "0000".
            record->key = table->nextKey();
            for (auto [name, value] : fields) {
                auto field = std::make_unique<MetricField>();
                field->name = name;
                field->value = value;
                record->setField(std::move(field));
            }
            table->addRecord(std::move(record));
        };
        if (def.id == "Win32_NTLogEvent") {
            // The two messages differ only in their report ID line, which normalizeMessage
            // removes, so both land in one event group of count 2.
            add({{"EventCode", "1000"}, {"SourceName", "Application Error"}, {"Message", "x\r\n报告 ID: 1\r\n"}});
            add({{"EventCode", "1000"}, {"SourceName", "Application Error"}, {"Message", "x\r\n报告 ID: 2\r\n"}});
        } else if (def.id == "SQLServerErrorLog") {
            // LogDate "2" is the largest of the three error-log lines; this record is the login
            // group's sample after the inspection is reopened.
            add({{"LogDate", "2"}, {"Text", "Login failed for user 'a'."}});
        } else {
            add({{"LogDate", "1"}, {"Text", "Login failed for user 'a'."}});
            // This line classifies as 错误 with code 823; with the two login lines it makes
            // dbLogReport.total 3.
            add({{"LogDate", "0"}, {"Text", "错误: 823"}});
        }
        return table;
    }
};

const char* const kCatalogue = R"(<?xml version="1.0" encoding="UTF-8"?>
<metrics>
  <metric id="Win32_NTLogEvent" type="wmi" isCollect="1"><fields><field name="EventCode" type="string"/></fields></metric>
  <metric id="SQLServerErrorLog" type="wmi" isCollect="1"><fields><field name="Text" type="string"/></fields></metric>
  <metric id="SQLServerErrorLog1" type="wmi" isCollect="1"><fields><field name="Text" type="string"/></fields></metric>
</metrics>
)";

class LogAnalysisRun : public ::testing::Test {
protected:
    void SetUp() override {
        oldCwd_ = std::filesystem::current_path();
        // The engine runs with the temp directory as its working directory, so anything it writes
        // under a relative path lands there; TearDown restores the saved directory.
        std::filesystem::current_path(dir.path());
        registry.set(KindWmi, std::make_unique<StandInWmi>());
        registry.set(KindSql, std::make_unique<NoDatabase>());
        map = builtInSettings();
        CheckServiceSetup setup;
        setup.definitionTexts = std::vector<std::string>{kCatalogue};
        setup.settings = &map;
        setup.settingsPath = dir.file("sorn.xml");
        setup.serviceLogPath = dir.file("veySornSVC.log");
        setup.collectors = &registry;
        setup.analyzers = &analyzers;
        // The engine is given pointers to map, registry, analyzers and progress; engine is the
        // last member, so it is destroyed before everything it points at.
        engine = std::make_unique<CCheckService>(setup);
        engine->progress = &progress;
    }
    void TearDown() override { std::filesystem::current_path(oldCwd_); }

    // Copies a fixture to a path relative to the temp directory, creating missing parent
    // directories, and returns the full path.
    std::string copyFixture(const std::string& name, const std::string& relative) {
        std::filesystem::path p = std::filesystem::path(dir.path()) / relative;
        std::filesystem::create_directories(p.parent_path());
        writeFile(p.string(), readFile(fixture(name)));
        return p.string();
    }
    // Moves the file's modification time back by daysAgo whole days, so the logAnalysisDays window
    // treats it as old.
    void setAge(const std::string& path, int daysAgo) {
        auto t = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * daysAgo);
        std::filesystem::last_write_time(path, t);
    }

    // dir is the first member and is destroyed last, so the directory outlives the engine working
    // in it.
    TempDir dir;
    std::filesystem::path oldCwd_;
    CollectorRegistry registry;
    LogAnalyzerRegistry analyzers;  // the product's analyzers
    SettingsMap map;
    RecordingProgress progress;
    std::unique_ptr<CCheckService> engine;
};

// Five files are counted: the three under W3SVC1 plus own1.log and own2.log, but not notes.txt.
// Each file gets a path line and a result line.
TEST_F(LogAnalysisRun, SubdirectoryFilesComeFirstAndEachFileGetsOneProgressLine) {
    std::string logs = dir.file("logs");
    std::string sub1 = copyFixture("iis_header_line3.log", "logs/W3SVC1/u_ex1.log");
    copyFixture("iis_header_line3.log", "logs/W3SVC1/u_ex2.log");
    copyFixture("iis_header_line3.log", "logs/W3SVC1/u_ex3.log");
    copyFixture("iis_header_line3.log", "logs/own1.log");
    std::string foreign = copyFixture("app_pipe.log", "logs/own2.log");
    copyFixture("iis_header_line3.log", "logs/notes.txt");
    engine->logAnalysisKind = 0;
    engine->logAnalysisDays = 0;  // every file
    engine->logAnalysisDir = logs;
    engine->runLogAnalysis();

    // Two opening lines, two lines for each of the five files and the closing line: 2 + 10 + 1 =
    // 13.
    ASSERT_EQ(progress.texts.size(), 2u + 5 * 2 + 1);
    EXPECT_EQ(progress.texts[0], "开始分析日志\r\n");
    EXPECT_EQ(progress.texts[1], "发现了5个日志，开始分析日志，时间可能比较长。\r\n");
    // The subdirectory files take indexes 2, 4 and 6, each followed by its result line.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(progress.texts[2 + 2 * i].find("分析日志文件[" + logs + "/W3SVC1/u_ex"), 0u);
    // The path and the size as listed, without a line end.
    const std::string sized = "],大小[" + std::to_string(readFile(sub1).size()) + "]";
    EXPECT_EQ(progress.texts[2].substr(progress.texts[2].size() - sized.size()), sized);
    EXPECT_EQ(progress.texts[3], "\t分析成功\r\n");
    // own1.log and own2.log take indexes 8 and 10 in either order, so own2's result line is at 9
    // when index 8 names it and at 11 otherwise.
    size_t foreignAt = progress.texts[8].find(foreign) != std::string::npos ? 9 : 11;
    EXPECT_EQ(progress.texts[foreignAt], "\t分析失败，可能日志类型不匹配\r\n");
    EXPECT_EQ(progress.texts.back(), "分析日志完成\r\n");
    EXPECT_EQ(progress.finishedCount, 1);
    EXPECT_EQ(engine->done.load(), 1);

    ASSERT_EQ(engine->logResults.size(), 1u);
    // Kind 0 stores its result under "IISLog"; own2.log, an application log, adds nothing to it.
    const LogResult& result = *engine->logResults.at("IISLog");
    // Four IIS files with six entries each make 24; the 404 group gathers two lines from each
    // file, hence 8.
    EXPECT_EQ(result.entries.size(), 4u * 6);
    EXPECT_EQ(result.groups.at(" /api/orders/list -:ERR:404")->count, 8);
    EXPECT_EQ(engine->unsavedData, 1);
    // The current file name is the 7-byte "LogAna_" prefix followed by 14 more bytes.
    EXPECT_EQ(engine->currentFile.rfind("LogAna_", 0), 0u);
    EXPECT_EQ(engine->currentFile.size(), 7u + 14);
    EXPECT_EQ(engine->currentAnalyzer.load(), nullptr);
}

// old.log lies in a subdirectory and is five days old; with a one-day window only today.log is
// found.
TEST_F(LogAnalysisRun, ApplicationLogsOfRecentDaysLandUnderTheirKey) {
    std::string recent = copyFixture("app_pipe.log", "app/today.log");
    std::string old = copyFixture("app_block.log", "app/old/old.log");
    setAge(old, 5);
    engine->logAnalysisKind = 1;
    engine->logAnalysisDays = 1;
    engine->logAnalysisDir = dir.file("app");
    engine->runLogAnalysis();
    EXPECT_EQ(progress.texts[1], "发现了1个日志，开始分析日志，时间可能比较长。\r\n");
    ASSERT_EQ(engine->logResults.count("OVIXLog"), 1u);
    const LogResult& result = *engine->logResults.at("OVIXLog");
    // app_pipe.log gives three entries, two of which share one ERROR key, so there are two groups.
    EXPECT_EQ(result.entries.size(), 3u);
    EXPECT_EQ(result.entries[0]->file, recent);
    EXPECT_EQ(result.groups.size(), 2u);
}

// A missing directory ends the run after the opening line and clears the unsaved flag that was set
// beforehand. The run is still marked done.
TEST_F(LogAnalysisRun, NoFilesLeavesNoResults) {
    engine->unsavedData = 1;
    engine->logAnalysisDir = dir.file("missing");
    engine->runLogAnalysis();
    EXPECT_EQ(progress.texts, (std::vector<std::string>{"开始分析日志\r\n", "选择目录没有找打日志文件。\r\n",
                                                        "分析日志完成\r\n"}));
    EXPECT_TRUE(engine->logResults.empty());
    EXPECT_EQ(engine->unsavedData, 0);
    EXPECT_EQ(engine->done.load(), 1);
}

// The cancel is requested from within the progress line naming b.log, so c.log is never announced
// and the partial results are dropped.
TEST_F(LogAnalysisRun, CancellingDuringTheSecondFileLeavesNoResults) {
    for (const char* name : {"a.log", "b.log", "c.log"}) copyFixture("app_pipe.log", std::string("app/") + name);
    progress.onText = [&](const std::string& text) {
        if (text.find("b.log]") != std::string::npos) engine->cancel();
    };
    engine->logAnalysisKind = 1;
    engine->logAnalysisDays = 0;
    engine->logAnalysisDir = dir.file("app");
    engine->runLogAnalysis();
    EXPECT_EQ(progress.texts.back(), "分析日志被取消。\r\n");
    for (const std::string& text : progress.texts) EXPECT_EQ(text.find("c.log"), std::string::npos);
    EXPECT_TRUE(engine->logResults.empty());
    EXPECT_EQ(engine->unsavedData, 0);
    EXPECT_EQ(progress.finishedCount, 1);
}

// A check builds both reports from collected tables. Saving, clearing and reopening must rebuild
// the same totals and samples from the inspection file alone.
TEST_F(LogAnalysisRun, ReportsAreBuiltAfterACheckAndAfterReadingTheInspection) {
    engine->runCheck();
    EXPECT_EQ(engine->eventReport.total, 2);
    EXPECT_EQ(engine->eventReport.severe, 1);
    EXPECT_EQ(engine->eventReport.groups.size(), 1u);
    // The older error log was merged in first: three lines, two classified groups.
    EXPECT_EQ(engine->dbLogReport.total, 3);
    EXPECT_EQ(engine->dbLogReport.groups.at("Login failed for user 'a'.")->count, 2);
    EXPECT_EQ(engine->dbLogReport.groups.at("错误: 823")->code, "823");

    ASSERT_EQ(engine->saveInspection(dir.file("x.cis")), InspectionStatus::Ok);
    engine->clearResults();
    EXPECT_EQ(engine->eventReport.total, 0);
    EXPECT_TRUE(engine->dbLogReport.groups.empty());

    ASSERT_EQ(engine->openInspection(dir.file("x.cis")), InspectionStatus::Ok);
    EXPECT_EQ(engine->eventReport.total, 2);
    EXPECT_EQ(engine->eventReport.severe, 1);
    EXPECT_EQ(engine->dbLogReport.total, 3);
    const DbLogGroup& login = *engine->dbLogReport.groups.at("Login failed for user 'a'.");
    EXPECT_EQ(login.sample, engine->checkData.findTable("SQLServerErrorLog")->findRecord("0000"));
}

}  // namespace
}  // namespace usorn
