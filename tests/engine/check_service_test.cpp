/*
 * Runs CCheckService::runCheck end to end against a small XML catalogue whose command metrics
 * really run in a shell. The counter collector, the database collector and two log analyzers are
 * replaced by recording classes registered in the registries. Each test builds the engine in
 * CheckRun::SetUp, sets flags such as quickCheck, serviceMode or logDirs, and runs a check. It
 * then inspects three outputs: the ordered progress texts, what is left in checkData and
 * logResults, and the service log file. Cancellation tests call cancel() from another thread or
 * from inside a progress callback, and expect emptied results with one finish notification.
 */
#include "engine/check_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "collectors/collector_registry.h"
#include "logs/log_analyzer_registry.h"
#include "temp_dir.h"

namespace usorn {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// A small catalogue run for real: command and path metrics under the ids of
// the check order, plus one counter and one database metric served by
// stand-ins.
const char* const kCatalogue = R"(<?xml version="1.0" encoding="UTF-8"?>
<metrics>
  <metric id="systeminfo" type="cmd" desc="系统信息" isCollect="0">
    <script>echo Name: host-7</script><parser>KeyValue</parser>
    <fields><field name="Name" type="string" script="Name"/></fields>
  </metric>
  <metric id="WERArch" type="path"><script>list @DIR@/reports</script>
    <fields><field name="Name" type="string"/><field name="Type" type="string"/></fields></metric>
  <metric id="netstat" type="cmd"><script>false</script>
    <fields><field name="Line" type="string"/></fields></metric>
  <metric id="TotalPDH" type="pdh" desc="总体性能" isCollect="0">
    <fields><field name="CPU" type="percent"/></fields></metric>
  <metric id="Win32_Service" type="cmd"><script>echo svc</script>
    <fields><field name="Line" type="string"/></fields></metric>
  <metric id="Win32_NTLogEvent" type="cmd" desc="事件日志"><script>echo event</script>
    <params><param type="systemTime" format="EventTime" defaultValue="7"/></params>
    <fields><field name="Line" type="string"/></fields></metric>
  <metric id="UserDatabase" type="sql"><script>select 1</script>
    <fields><field name="Name" type="string"/></fields></metric>
  <metric id="SQLServerErrorLog" type="cmd"><script>seq 1 2</script>
    <fields><field name="Text" type="string"/></fields></metric>
  <metric id="SQLServerErrorLog1" type="cmd"><script>seq 11 13</script>
    <fields><field name="Text" type="string"/></fields></metric>
  <metric id="runningsql" type="cmd"><script>echo running</script>
    <fields><field name="Line" type="string"/></fields></metric>
</metrics>
)";

// A counter collector that remembers the sampling settings it was given.
class StandInCounters : public ICollector {
public:
    std::string count, interval;
    // Keeps "-" for a key the map lacks, so a missing setting can be told apart from an empty one;
    // the quick-check test reads count and interval back after a later full run.
    void configure(const SettingsMap& settings) override {
        auto get = [&](const char* key) {
            auto it = settings.find(key);
            return it == settings.end() ? std::string("-") : it->second;
        };
        count = get("count");
        interval = get("interval");
    }
    // Returns one record with one sample of the first defined field, so a table exists whatever
    // the sampling settings are; def.fields must hold at least one field.
    std::unique_ptr<MetricTable> collect(const MetricDef& def) override {
        auto table = std::make_unique<MetricTable>(def);
        auto record = std::make_unique<MetricRecord>();
        auto field = std::make_unique<MetricField>(*def.fields[0]);
        field->addSample("12.5");
        record->setField(std::move(field));
        table->addRecord(std::move(record));
        table->finalizeAll();
        return table;
    }
};

// A database collector on a machine without a database.
class NoDatabase : public ICollector {
public:
    int collected = 0;
    // Returning false from prepare() makes the engine skip the sql metric with its no-database
    // text; the full-check test expects collected to stay 0, so collect() is never reached.
    bool prepare() override { return false; }
    std::unique_ptr<MetricTable> collect(const MetricDef&) override {
        ++collected;
        return nullptr;
    }
};

// Records every file it is given as one entry keyed by the file's name.
class RecordingAnalyzer : public ILogAnalyzer {
public:
    std::vector<std::string> files;
    std::function<void(size_t)> onFile;
    // Called once per log file. onFile runs after the path is recorded, so its argument is the
    // 1-based count of files seen so far. Entries are keyed by file name, so two files with
    // different names give two groups after summarizing.
    bool analyze(LogResult& result, const std::string& path) override {
        files.push_back(path);
        if (onFile) onFile(files.size());
        auto entry = std::make_unique<LogEntry>();
        entry->file = path;
        entry->key = std::filesystem::path(path).filename().string();
        entry->value = 1;
        result.entries.push_back(std::move(entry));
        return true;
    }
};

class RecordingProgress : public IProgress {
public:
    std::vector<std::string> texts;
    int finishedCount = 0;
    void appendText(const std::string& text) override { texts.push_back(text); }
    void finished() override { ++finishedCount; }

    bool has(const std::string& text) const { return std::find(texts.begin(), texts.end(), text) != texts.end(); }
    size_t countStartingWith(const std::string& prefix) const {
        // rfind starting at position 0 can only match at the start, so this counts the texts that
        // begin with prefix.
        return std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
    }
    // Texts without the lines of ids the test catalogue does not define.
    std::vector<std::string> defined() const {
        std::vector<std::string> out;
        for (const std::string& t : texts)
            if (t.find("没找到\r\n") == std::string::npos) out.push_back(t);
        return out;
    }
};

// Runs in its own working directory, where the web server's log directory
// of the check ("c:\inetpub\logs", a relative name here) may be created.
class CheckRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The working directory is changed before the engine is built, so the engine's relative
        // log directory lands inside the temporary directory; TearDown restores it.
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        counters = new StandInCounters;
        database = new NoDatabase;
        // The registries own the collectors and analyzers through unique_ptr; the raw pointers
        // kept by the fixture stay valid while the registries live, which covers every test body.
        registry.set(KindPdh, std::unique_ptr<ICollector>(counters));
        registry.set(KindSql, std::unique_ptr<ICollector>(database));
        iis = new RecordingAnalyzer;
        app = new RecordingAnalyzer;
        analyzers.set(LogSourceIIS, std::unique_ptr<ILogAnalyzer>(iis));
        analyzers.set(LogSourceApplication, std::unique_ptr<ILogAnalyzer>(app));
        map = builtInSettings();
        map["hospital"] = "人民医院";
        CheckServiceSetup setup;
        std::string catalogue = kCatalogue;
        // Replaces the single @DIR@ of the WERArch path script with the temporary directory, so
        // its list reaches the reports/ files made by makeLog.
        catalogue.replace(catalogue.find("@DIR@"), 5, dir.path());
        setup.definitionTexts = std::vector<std::string>{catalogue};
        setup.settings = &map;
        // Both paths sit in the temporary directory, so a test can read the service log back with
        // readFile.
        setup.settingsPath = dir.file("sorn.xml");
        setup.serviceLogPath = dir.file("veySornSVC.log");
        setup.collectors = &registry;
        setup.analyzers = &analyzers;
        engine = std::make_unique<CCheckService>(setup);
        engine->progress = &progress;
    }
    void TearDown() override { std::filesystem::current_path(oldCwd_); }

    // Creates parent directories as needed and writes bytes copies of 'x', so the size in the
    // analysis text equals bytes. On POSIX a backslash is an ordinary character, so a name like
    // c:\inetpub\logs is one directory name.
    std::string makeLog(const std::string& relative, size_t bytes) {
        std::filesystem::path p = std::filesystem::path(dir.path()) / relative;
        std::filesystem::create_directories(p.parent_path());
        writeFile(p.string(), std::string(bytes, 'x'));
        return p.string();
    }

    // Declared first, so it is destroyed last, after the engine and registries that hold paths
    // inside it.
    TempDir dir;
    std::filesystem::path oldCwd_;
    CollectorRegistry registry;
    LogAnalyzerRegistry analyzers;
    StandInCounters* counters = nullptr;
    NoDatabase* database = nullptr;
    RecordingAnalyzer* iis = nullptr;
    RecordingAnalyzer* app = nullptr;
    SettingsMap map;
    RecordingProgress progress;
    std::unique_ptr<CCheckService> engine;
};

TEST_F(CheckRun, FullCheckTextsTablesAndErrorLogMerge) {
    // Two files under reports/ give the WERArch table its two records.
    makeLog("reports/r1.wer", 1);
    makeLog("reports/r2.wer", 1);
    // Set beforehand to show that a run clears currentFile, since the new data has not been saved
    // yet.
    engine->currentFile = "old.cis";
    engine->runCheck();

    // The texts follow the engine's check order, not the catalogue's: netstat runs before WERArch.
    // netstat's script false exits non-zero, which gives the failure text and no table. The
    // counter text shows 10 samples at 500 ms taken from builtInSettings.
    EXPECT_EQ(progress.defined(), (std::vector<std::string>{
                                      "初始化采集器...\r\n",
                                      "开始检查：系统信息...", "\t检查成功。\r\n",
                                      "开始检查：netstat...", "\t检查失败。\r\n",
                                      "开始检查：WERArch...", "\t检查成功。\r\n",
                                      "开始检查：总体性能，检查10次，每次间隔500毫秒...", "\t检查成功。\r\n",
                                      "开始检查：Win32_Service...", "\t检查成功。\r\n",
                                      "开始检查：最近2天事件日志 ...", "\t检查成功。\r\n",
                                      "开始检查：UserDatabase，本机没有安装数据库，跳过。\r\n",
                                      "开始检查：SQLServerErrorLog...", "\t检查成功。\r\n",
                                      "开始检查：SQLServerErrorLog1...", "\t检查成功。\r\n",
                                      "开始分析日志c:\\inetpub\\logs\r\n",
                                      "c:\\inetpub\\logs目录下没找到日志文件。\r\n",
                                      "系统监测完成\r\n",
                                  }));
    EXPECT_TRUE(progress.has("开始检查：Handles没找到\r\n"));
    // runningsql is in the catalogue, but only a quick check runs it.
    EXPECT_EQ(progress.countStartingWith("开始检查：runningsql"), 0u);
    EXPECT_EQ(database->collected, 0);

    std::vector<std::string> ids;
    // tables iterates in byte order, so every upper-case id comes before systeminfo.
    // SQLServerErrorLog1 is absent because its rows were merged into SQLServerErrorLog, and
    // netstat is absent because it failed.
    for (const auto& [id, table] : engine->checkData.tables) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string>{"SQLServerErrorLog", "TotalPDH", "WERArch", "Win32_NTLogEvent",
                                             "Win32_Service", "systeminfo"}));
    EXPECT_EQ(engine->checkData.findTable("WERArch")->records.size(), 2u);
    EXPECT_EQ(engine->checkData.valueOf("systeminfo", "Name"), "host-7");
    // The older error log's rows follow the newer ones under new keys.
    std::vector<std::string> rows;
    // Both the map key and the record's own key are renumbered as four digits: seq 1 2 gives 0000
    // and 0001, then seq 11 13 continues at 0002, 0003 and 0004.
    for (const auto& [key, record] : engine->checkData.findTable("SQLServerErrorLog")->records)
        rows.push_back(key + "=" + record->key + ":" + record->valueOf("Text"));
    EXPECT_EQ(rows, (std::vector<std::string>{"0000=0000:1", "0001=0001:2", "0002=0002:11", "0003=0003:12",
                                              "0004=0004:13"}));

    // One finished run leaves one unsaved data set, sets done, calls finished() once and leaves
    // currentFile empty.
    EXPECT_EQ(engine->unsavedData, 1);
    EXPECT_EQ(engine->done.load(), 1);
    EXPECT_EQ(progress.finishedCount, 1);
    EXPECT_EQ(engine->currentFile, "");
    std::string serviceLog = readFile(dir.file("veySornSVC.log"));
    // The event-log and database-log analysis steps appear only in the service log, never among
    // the progress texts listed above, even outside service mode.
    EXPECT_NE(serviceLog.find(" 开始分析事件日志\r\n"), std::string::npos);
    EXPECT_NE(serviceLog.find(" 开始分析数据库日志\r\n"), std::string::npos);
}

TEST_F(CheckRun, QuickCheckSkipsLogsAndReplacesTheSettingsForTheRestOfTheProcess) {
    engine->quickCheck = true;
    engine->runCheck();
    // Matching by substring covers both the metric ids and their descriptive names, so no skipped
    // step may leave any text.
    for (const char* skipped : {"Win32_NTLogEvent", "事件日志", "Win32_Service", "SQLServerErrorLog",
                                "SQLServerConfigurations", "开始分析日志"})
        for (const std::string& text : progress.texts) EXPECT_EQ(text.find(skipped), std::string::npos) << text;
    EXPECT_TRUE(progress.has("开始检查：runningsql..."));
    EXPECT_TRUE(progress.has("开始检查：ObjectLock没找到\r\n"));
    // Quick sampling is 6 samples at 300 ms, taken from quickCheckSettings.
    EXPECT_TRUE(progress.has("开始检查：总体性能，检查6次，每次间隔300毫秒..."));
    EXPECT_NE(engine->checkData.findTable("runningsql"), nullptr);
    // The quick settings are written into the very map passed in through setup.settings.
    EXPECT_EQ(map, quickCheckSettings());

    // A full check afterwards in the same process keeps the quick sampling.
    progress.texts.clear();
    engine->quickCheck = false;
    // The second run keeps the replaced map, so the counter collector is configured with 6 and 300
    // again. checkData is rebuilt, which drops runningsql and adds the event log table.
    engine->runCheck();
    EXPECT_TRUE(progress.has("开始检查：总体性能，检查6次，每次间隔300毫秒..."));
    EXPECT_EQ(counters->count, "6");
    EXPECT_EQ(counters->interval, "300");
    EXPECT_EQ(engine->checkData.findTable("runningsql"), nullptr);
    EXPECT_NE(engine->checkData.findTable("Win32_NTLogEvent"), nullptr);
}

TEST_F(CheckRun, LogStepAnalysesEachDirectoryWithItsAnalyzer) {
    // Inside the working directory these two names differ only in case and are separate
    // directories on a case-sensitive file system. The lower-case one is the IIS directory the
    // engine checks by itself, handled by iis; the upper-case one is listed in logDirs and goes to
    // app.
    makeLog("c:\\inetpub\\logs/w3svc1/u_ex1.log", 10);
    makeLog("C:\\inetpub\\logs/u_ex2.log", 20);
    std::string appDir = dir.file("app");
    makeLog("app/sub/b.log", 3);
    makeLog("app/a.LOG", 4);
    // Not analysed: only .log files are picked up, and the suffix test ignores case, as a.LOG
    // shows.
    makeLog("app/notes.txt", 5);
    // An empty directory gives the no-files text and no logResults entry.
    std::filesystem::create_directories(dir.file("empty"));
    engine->logDirs = {"C:\\inetpub\\logs", appDir, dir.file("empty")};
    engine->runCheck();

    EXPECT_EQ(iis->files, (std::vector<std::string>{"c:\\inetpub\\logs/w3svc1/u_ex1.log"}));
    EXPECT_EQ(app->files, (std::vector<std::string>{"C:\\inetpub\\logs/u_ex2.log", appDir + "/sub/b.log",
                                                    appDir + "/a.LOG"}));
    std::vector<std::string> keys;
    for (const auto& [key, result] : engine->logResults) keys.push_back(key);
    // Keys compare byte-wise: appDir starts with '/' (0x2F), which comes before 'C' (0x43) and 'I'
    // (0x49).
    EXPECT_EQ(keys, (std::vector<std::string>{appDir, "C:\\inetpub\\logs", "IISLog"}));  // byte order
    // b.log and a.LOG have different file names, so they form two groups; u_ex2.log counts under
    // the other directory key.
    EXPECT_EQ(engine->logResults.at(appDir)->groups.size(), 2u);  // summarized after the directory

    EXPECT_TRUE(progress.has("开始分析日志" + appDir + "\r\n"));
    // For appDir the count is 2, because notes.txt is not a .log file.
    EXPECT_TRUE(progress.has("发现了2个日志，开始分析日志，时间可能比较长。\r\n"));
    EXPECT_TRUE(progress.has("分析日志文件[" + appDir + "/sub/b.log],大小[3]\r\n"));
    EXPECT_TRUE(progress.has("分析日志文件[c:\\inetpub\\logs/w3svc1/u_ex1.log],大小[10]\r\n"));
    EXPECT_TRUE(progress.has(dir.file("empty") + "目录下没找到日志文件。\r\n"));
    EXPECT_EQ(engine->logResults.count(dir.file("empty")), 0u);
    // currentAnalyzer is back to null once the log step is over.
    EXPECT_EQ(engine->currentAnalyzer.load(), nullptr);
}

TEST_F(CheckRun, CancellingDuringTheThirdLogFileEndsTheRunWithEmptyResults) {
    for (const char* name : {"a.log", "b.log", "c.log", "d.log", "e.log"}) makeLog(std::string("app/") + name, 1);
    engine->logDirs = {dir.file("app")};
    std::promise<void> third;
    bool sawAbort = false;
    // Runs inside analyze() on the worker thread, so the engine is held inside the third file
    // while the main thread cancels.
    app->onFile = [&](size_t n) {
        if (n != 3) return;
        third.set_value();
        // An analyzer polls its abort flag between lines.
        for (int i = 0; i < 1000 && !app->abort.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sawAbort = app->abort.load() != 0;
    };
    std::thread worker([&] { engine->runCheck(); });
    // cancel() is called only once the third file is being analysed, which fixes how many files
    // were seen.
    third.get_future().wait();
    engine->cancel();
    worker.join();

    EXPECT_TRUE(sawAbort);
    // No file after the third is started. The cancelled run discards checkData and logResults and
    // leaves nothing unsaved, but still reports done and calls finished() once.
    EXPECT_EQ(app->files.size(), 3u);
    EXPECT_EQ(progress.countStartingWith("分析日志文件["), 3u);
    EXPECT_EQ(progress.texts.back(), "检查系统被取消。\r\n");
    EXPECT_TRUE(engine->checkData.tables.empty());
    EXPECT_TRUE(engine->logResults.empty());
    EXPECT_EQ(engine->unsavedData, 0);
    EXPECT_EQ(engine->done.load(), 1);
    EXPECT_EQ(progress.finishedCount, 1);
}

TEST_F(CheckRun, CancelledBeforeTheMetricsEndsAtOnce) {
    class CancellingProgress : public RecordingProgress {
    public:
        CCheckService* engine = nullptr;
        void appendText(const std::string& text) override {
            RecordingProgress::appendText(text);
            // Cancels from inside the first success text, on the engine's own thread, so no second
            // metric may start.
            if (text == "\t检查成功。\r\n") engine->cancel();
        }
    } cancelling;
    cancelling.engine = engine.get();
    engine->progress = &cancelling;
    engine->runCheck();
    EXPECT_EQ(cancelling.texts, (std::vector<std::string>{"初始化采集器...\r\n", "开始检查：系统信息...",
                                                          "\t检查成功。\r\n", "检查系统被取消。\r\n"}));
    EXPECT_TRUE(engine->checkData.tables.empty());
}

TEST_F(CheckRun, ServiceModeWritesEveryTextToTheServiceLog) {
    // In service mode every text goes to the service log instead of progress, and finished() is
    // not called.
    engine->serviceMode = true;
    engine->runCheck();
    EXPECT_TRUE(progress.texts.empty());
    EXPECT_EQ(progress.finishedCount, 0);
    std::string log = readFile(dir.file("veySornSVC.log"));
    // "<local time> <text>\r\n", the time as "%d-%02d-%02d %02d:%02d:%02d".
    const std::string first = "初始化采集器....\r\n";
    // With a four-digit year the time is 19 characters long: dashes at 4 and 7, colons at 13 and
    // 16, then the separating space at 19.
    ASSERT_GT(log.size(), 20 + first.size());
    for (size_t i : {4u, 7u}) EXPECT_EQ(log[i], '-') << log;
    for (size_t i : {13u, 16u}) EXPECT_EQ(log[i], ':') << log;
    EXPECT_EQ(log.substr(19, 1 + first.size()), " " + first) << log;
    // The completion text ends with an extra blank line and is written before the event-log
    // analysis text.
    size_t done = log.find(" 系统监测完成\r\n\r\n");
    size_t events = log.find(" 开始分析事件日志\r\n");
    ASSERT_NE(done, std::string::npos);
    EXPECT_LT(done, events);
    EXPECT_EQ(engine->unsavedData, 1);
}

}  // namespace
}  // namespace usorn
