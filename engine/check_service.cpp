/*
 * Runs an inspection from start to finish. The constructor takes its settings, collectors, log
 * analyzers and metric definitions from a setup value, falling back to process-wide instances,
 * then reads the settings file. runCheck configures and prepares every collector and collects the
 * metrics in a fixed order. Unless the check is quick, it then analyzes log directories. A
 * finished run merges the two error-log tables and rebuilds the reports; a cancelled run clears
 * every result instead. cancel may come from another thread and works through atomics read between
 * steps. saveInspection and openInspection move the data set to and from files.
 */
#include "engine/check_service.h"

#include <cstdarg>
#include <cstdio>

#include "collectors/collector_registry.h"
#include "collectors/file_search.h"
#include "engine/metric_catalogue.h"
#include "engine/service_log.h"
#include "engine/settings_map.h"
#include "engine/text_format.h"
#include "logs/log_analyzer_registry.h"
#include "platform/program_dir.h"

namespace usorn {

namespace {

// A quick check never collects these, so mergeErrorLogs finds no error-log table afterwards.
bool skippedInQuickCheck(const std::string& id) {
    return id == "Win32_NTLogEvent" || id == "Win32_Service" || id == "SQLServerConfigurations" ||
           id == "SQLServerErrorLog" || id == "SQLServerErrorLog1";
}

// A full check leaves these out, so they are collected only in a quick check.
bool skippedInFullCheck(const std::string& id) { return id == "runningsql" || id == "ObjectLock" || id == "Session"; }

// The web server's log directory is recognised by its text, exactly as the
// settings write it (so "C:\inetpub\logs" is an application log directory).
bool isIisLogDirectory(const std::string& dir) { return dir.size() >= 10 && dir.compare(0, 10, "c:\\inetpub") == 0; }

}  // namespace

// Analyzed before the configured logDirs in every full check.
const char* const CCheckService::kIisLogDirectory = "c:\\inetpub\\logs";

// Metrics are collected in this order. An id missing from this list is never collected.
const std::vector<std::string>& CCheckService::checkOrder() {
    static const std::vector<std::string> order = {
        "systeminfo", "netstat", "Handles", "WERArch", "WERArchDmp", "fltmc", "TotalPDH", "driver", "process",
        "NetworkInterface", "Win32_ComputerSystem", "Win32_OperatingSystem", "Win32_Processor",
        "Win32_LogicalDisk", "Win32_DiskDrive", "Win32_StartupCommand", "Win32_SystemDriver",
        "Get-AntiVirusProduct", "Get-NetFirewall", "Win32_Service", "Win32_NTLogEvent", "UserSchedule",
        "SQLServerConfigurations", "UserDatabase", "logspace", "master_files", "db_filesProc", "db_size",
        "SQLServerPerf_Databases", "SQLServerPerf_WaitStat", "SQLServerPerf_SQLStat", "SQLServerPerf_MemoryStat",
        "SQLServerJobHistory", "SQLServerErrorLog", "SQLServerErrorLog1", "top20sqlByLR", "top20sqlByTime",
        "top20sqlByPR", "DBBackupSet", "ObjectLock", "runningsql", "Session",
    };
    return order;
}

CCheckService::CCheckService() : CCheckService(CheckServiceSetup{}) {}

CCheckService::CCheckService(const CheckServiceSetup& setup) {
    // Pointers from the setup are not owned and must outlive the service.
    settings_ = setup.settings ? setup.settings : &processSettings();
    settingsPath_ = setup.settingsPath.empty() ? settingsFilePath() : setup.settingsPath;
    analyzers_ = setup.analyzers ? setup.analyzers : &LogAnalyzerRegistry::instance();
    serviceLogPath_ = setup.serviceLogPath;
    collectors = setup.collectors ? setup.collectors : &CollectorRegistry::instance();

    if (setup.definitionTexts) {
        bool all = true;
        // With all on the right of &&, every text is loaded even after a failure; defsLoaded is 1
        // only if every load succeeded.
        for (const std::string& text : *setup.definitionTexts) all = loadMetricDefs(text, metricDefs) && all;
        defsLoaded = all ? 1 : 0;
    } else {
        // The fallback notifier lives only until the catalogue has loaded.
        StderrNotifier stderrNotifier;
        INotifier& notifier = setup.notifier ? *setup.notifier : stderrNotifier;
        defsLoaded = loadMetricCatalogue(metricDefs, notifier) ? 1 : 0;
    }
    loadShippedEventSolutions();

    fastLogs.push_back({"IIS日志", "C:\\inetpub\\logs", 0});
    fastLogs.push_back({"危急重症应用日志", "C:\\QZLogs", 1});
    fastPrograms.push_back({"FxOvix.Q7700.WinFormHost.exe", "急诊应用"});
    fastPrograms.push_back({"usorn.exe", "运维工具软件"});
    readSettings();
    settingValue("schedule");
}

CCheckService::~CCheckService() = default;

const std::string& CCheckService::settingValue(const std::string& key) { return usorn::settingValue(*settings_, key); }

bool CCheckService::readSettings() { return readSettingsFile(settingsPath_, *settings_, settingsLists()); }

bool CCheckService::writeSettings() { return writeSettingsFile(settingsPath_, *settings_, settingsLists()); }

void CCheckService::clearResults() {
    eventReport.clear();
    dbLogReport.clear();
    checkData.clear();
    logResults.clear();
    unsavedData = 0;
}

void CCheckService::cancel() {
    // The flag is set first; an analyzer that is running is also told to abort at once instead of
    // at its next file.
    cancelled.store(1);
    if (ILogAnalyzer* analyzer = currentAnalyzer.load()) analyzer->abort.store(1);
}

void CCheckService::say(const std::string& text) {
    // In service mode text goes to the service log. Otherwise it goes to the progress sink if one
    // is set, and is dropped if not.
    if (serviceMode)
        logService(text);
    else if (progress)
        progress->appendText(text);
}

void CCheckService::logService(const std::string& text) {
    if (serviceLogPath_.empty())
        appendServiceLog(text);
    else
        appendServiceLog(serviceLogPath_, text);
}

void CCheckService::runCheck() {
    done.store(0);
    currentFile.clear();
    // The whole settings map is replaced, and the replacement stays after the run.
    if (quickCheck) *settings_ = quickCheckSettings();

    // Configure comes before prepare because prepare uses the configured values, such as the SQL
    // connection string.
    collectors->forEach([this](MetricKind, ICollector& c) { c.configure(*settings_); });
    say(serviceMode ? "初始化采集器...." : "初始化采集器...\r\n");
    // prepare results are ignored here; collectMetrics asks the SQL collector isReady before each
    // SQL metric.
    collectors->forEach([](MetricKind, ICollector& c) { c.prepare(); });
    // The reset comes after preparation, so a cancel issued during prepare is discarded.
    cancelled.store(0);
    clearResults();

    collectMetrics();
    if (!quickCheck && cancelled.load() == 0) analyzeLogs();

    bool wasCancelled = cancelled.load() != 0;
    say(wasCancelled ? "检查系统被取消。\r\n" : "系统监测完成\r\n");
    // Completion is signalled only after the reports are built, so whoever
    // waits for it never sees half-built results.
    if (wasCancelled) {
        // A cancelled run leaves no partial results behind.
        clearResults();
    } else {
        logService("开始分析事件日志");
        logService("开始分析数据库日志");
        // The merge must come before rebuildReports so the database log report covers both error
        // logs.
        mergeErrorLogs();
        rebuildReports();
        unsavedData = 1;
    }
    // Collectors are released whether or not the run was cancelled.
    collectors->forEach([](MetricKind, ICollector& c) { c.release(); });
    if (!serviceMode && progress) progress->finished();
    // done is set last, after the progress sink is notified.
    done.store(1);
}

void CCheckService::collectMetrics() {
    for (const std::string& id : checkOrder()) {
        // Cancellation is checked only between metrics; a collect that is running finishes.
        if (cancelled.load() != 0) break;
        if (quickCheck ? skippedInQuickCheck(id) : skippedInFullCheck(id)) continue;
        const MetricDef* def = findMetricDef(metricDefs, id);
        if (!def) {
            say(format("开始检查：%s没找到\r\n", id.c_str()));
            continue;
        }
        const char* name = def->displayName().c_str();
        if (def->kind == KindPdh) {
            say(format("开始检查：%s，检查%s次，每次间隔%s毫秒...", name, settingValue("count").c_str(),
                       settingValue("interval").c_str()));
        } else if (def->kind == KindSql) {
            // SQL metrics are skipped, not counted as failed, when the SQL collector is missing or
            // not ready.
            ICollector* sql = collectors->find(KindSql);
            if (!sql || sql->isReady() == 0) {
                say(format("开始检查：%s，本机没有安装数据库，跳过。\r\n", name));
                continue;
            }
            say(format("开始采集：%s...", name));
        } else if (!def->params.empty()) {
            say(format("开始检查：最近%s天%s ...", settingValue("days").c_str(), name));
        } else {
            say(format("开始检查：%s...", name));
        }
        ICollector* collector = collectors->find(def->kind);
        // A kind with no registered collector counts as a failed check.
        std::unique_ptr<MetricTable> table = collector ? collector->collect(*def) : nullptr;
        if (table) {
            // A table with the same id replaces the earlier one.
            checkData.putTable(std::move(table));
            say("\t检查成功。\r\n");
        } else {
            say("\t检查失败。\r\n");
        }
    }
}

void CCheckService::analyzeLogs() {
    std::vector<std::string> dirs{kIisLogDirectory};
    dirs.insert(dirs.end(), logDirs.begin(), logDirs.end());
    for (const std::string& dir : dirs) {
        if (cancelled.load() != 0) break;
        analyzeLogDirectory(dir);
    }
    // Cleared so a later cancel cannot reach an analyzer that is no longer running.
    currentAnalyzer.store(nullptr);
}

void CCheckService::analyzeLogDirectory(const std::string& dir) {
    say(format("开始分析日志%s\r\n", dir.c_str()));
    std::vector<FileEntry> files;
    findFilesTree(files, dir, "*.log", settingNumber(settingValue("logdays")), true);
    if (files.empty()) {
        say(format("%s目录下没找到日志文件。\r\n", dir.c_str()));
        return;
    }
    bool iis = isIisLogDirectory(dir);
    // Results from web-server directories are pooled under "IISLog". Other directories each get
    // their own entry, which is reused if the same directory is listed twice.
    std::unique_ptr<LogResult>& result = logResults[iis ? std::string("IISLog") : dir];
    if (!result) result = std::make_unique<LogResult>();
    // With no analyzer, files are still listed and reported, but nothing is analyzed and summarize
    // still runs.
    ILogAnalyzer* analyzer = analyzers_->find(iis ? LogSourceIIS : LogSourceApplication);
    if (analyzer) {
        // A stale abort from an earlier cancel would stop this analyzer at once.
        analyzer->abort.store(0);
        currentAnalyzer.store(analyzer);
    }
    say(format("发现了%llu个日志，开始分析日志，时间可能比较长。\r\n", static_cast<unsigned long long>(files.size())));
    for (const FileEntry& file : files) {
        // Cancelling mid-directory returns before summarize, but runCheck then clears all results
        // anyway.
        if (cancelled.load() != 0) return;
        std::string path = joinPath(file.path, file.name);
        say(format("分析日志文件[%s],大小[%lld]\r\n", path.c_str(), static_cast<long long>(file.size)));
        if (analyzer) analyzer->analyze(*result, path);
    }
    result->summarize();
}

void CCheckService::mergeErrorLogs() {
    MetricTable* newer = checkData.findTable("SQLServerErrorLog");
    if (!newer) return;
    // The older table is removed from the data set and destroyed at the end of this function.
    std::unique_ptr<MetricTable> older = checkData.takeTable("SQLServerErrorLog1");
    if (!older) return;
    for (auto& [key, record] : older->records) {
        // Keys carry on from the newer table: with 5 records there, the older rows become "0005",
        // "0006" and so on.
        record->key = recordKey(newer->records.size());
        newer->addRecord(std::move(record));
    }
}

void CCheckService::rebuildReports() {
    eventReport.clear();
    dbLogReport.clear();
    if (const MetricTable* events = checkData.findTable("Win32_NTLogEvent")) buildEventReport(eventReport, *events);
    if (const MetricTable* errorLog = checkData.findTable("SQLServerErrorLog")) buildDbLogReport(dbLogReport, *errorLog);
}

InspectionStatus CCheckService::saveInspection(const std::string& path) {
    // The unsaved flag and the current file change only when the write succeeds.
    InspectionStatus status = writeInspectionFile(path, checkData, logResults);
    if (status == InspectionStatus::Ok) {
        unsavedData = 0;
        currentFile = path;
    }
    return status;
}

InspectionStatus CCheckService::openInspection(const std::string& path) {
    // Results are cleared first, so a failed read leaves empty data rather than the previous run.
    clearResults();
    InspectionStatus status = readInspectionFile(path, checkData, logResults);
    if (status != InspectionStatus::Ok) return status;
    rebuildReports();
    unsavedData = 0;
    currentFile = path;
    return status;
}

std::string CCheckService::proposedInspectionName() const {
    // The name comes from the system-info machine name, which is empty when that table or field is
    // missing.
    return inspectionFileName(checkData.valueOf("systeminfo", "Name"));
}

}  // namespace usorn
