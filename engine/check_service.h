#pragma once
// The inspection engine: owns the metric definitions, the data set, the log
// results and the setting lists, and runs an inspection. A run happens on a
// worker thread; another thread may only call cancel() and read done.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "collectors/collector.h"
#include "engine/check_data.h"
#include "engine/inspection_file.h"
#include "engine/metric_def.h"
#include "engine/notifier.h"
#include "engine/progress.h"
#include "engine/settings_file.h"
#include "logs/db_log_report.h"
#include "logs/event_report.h"
#include "logs/log_analyzer.h"
#include "logs/log_result.h"

namespace usorn {

class CollectorRegistry;
class LogAnalyzerRegistry;

// Where an engine takes its parts from. The defaults are the product's:
// the embedded definitions, the process-wide settings map, "sorn.xml" in
// the program directory and the process-wide registries.
struct CheckServiceSetup {
    // Metric definition texts to load instead of the embedded catalogue.
    std::optional<std::vector<std::string>> definitionTexts;
    SettingsMap* settings = nullptr;
    std::string settingsPath;
    CollectorRegistry* collectors = nullptr;
    LogAnalyzerRegistry* analyzers = nullptr;
    std::string serviceLogPath;  // empty: the program directory's
    INotifier* notifier = nullptr;  // definition load failures; null: stderr
};

class CCheckService {
public:
    CCheckService();
    explicit CCheckService(const CheckServiceSetup& setup);
    virtual ~CCheckService();
    CCheckService(const CCheckService&) = delete;
    CCheckService& operator=(const CCheckService&) = delete;

    int64_t lastCleanup = 0;
    MetricDefs metricDefs;
    CheckData checkData;
    LogResults logResults;
    EventReport eventReport;  // from "Win32_NTLogEvent"
    DbLogReport dbLogReport;  // from "SQLServerErrorLog"
    std::atomic<int32_t> cancelled{0};
    std::atomic<int32_t> done{0};
    std::atomic<ILogAnalyzer*> currentAnalyzer{nullptr};
    CollectorRegistry* collectors = nullptr;
    int32_t defsLoaded = 0;
    int32_t unsavedData = 0;
    MetricRecord* processRecord = nullptr;
    std::vector<FastProgram> fastPrograms;
    std::vector<FastLog> fastLogs;
    std::string totalMemoryText;
    bool serviceMode = false;
    std::vector<std::string> logDirs;
    bool quickCheck = false;
    std::string currentFile;
    IProgress* progress = nullptr;  // receives the progress texts outside service mode
    int32_t logAnalysisKind = 0;
    int32_t logAnalysisDays = 7;
    std::string logAnalysisDir;
    int32_t processId = 0;
    std::string processName;

    // The settings map this engine configures collectors with.
    SettingsMap& settings() { return *settings_; }
    // The map's text for the key; a missing key is inserted empty.
    const std::string& settingValue(const std::string& key);

    // The full or quick check (quickCheck chooses). Runs on the worker.
    void runCheck();
    // The analysis of one process: the process metrics of processRecord
    // attached to it as sub-tables. Runs on the worker.
    void analyzeProcess();
    // The process check: the process metrics of processId written into the
    // report file processReportName() in the current directory. Runs on the
    // worker; returns the number of sections written.
    int checkProcess();
    // "./<processName>_<yymmdd>_<processId>.txt" for today.
    std::string processReportName() const;

    // The separate log analysis of one directory (logAnalysisKind,
    // logAnalysisDays, logAnalysisDir). Runs on the worker.
    void runLogAnalysis();
    // Stops the current run between metrics and files, and the analyzer
    // now running at its next line. Safe from any thread.
    void cancel();
    // Empties the data set, the log results and the reports; unsavedData 0.
    void clearResults();

    // The settings file: read into the map and lists, written from them.
    bool readSettings();
    bool writeSettings();
    SettingsLists settingsLists() { return {fastLogs, fastPrograms, logDirs}; }

    // Saves the inspection; on success unsavedData 0 and currentFile path.
    InspectionStatus saveInspection(const std::string& path);
    // Replaces the results by the file's; on success unsavedData 0 and
    // currentFile path. A refused file leaves the results empty.
    InspectionStatus openInspection(const std::string& path);
    // "<computer name>_<local time>.cis", the computer name being the value
    // of "Name" in "systeminfo" (empty when missing).
    std::string proposedInspectionName() const;

    // The 42 metric ids a check walks, in order.
    static const std::vector<std::string>& checkOrder();
    // The directory every full check analyses first, before logDirs.
    static const char* const kIisLogDirectory;

private:
    void say(const std::string& text);
    void endRun();
    void logService(const std::string& text);
    void collectMetrics();
    void analyzeLogs();
    void analyzeLogDirectory(const std::string& dir);
    void mergeErrorLogs();
    void rebuildReports();

    SettingsMap* settings_ = nullptr;
    std::string settingsPath_;
    LogAnalyzerRegistry* analyzers_ = nullptr;
    std::string serviceLogPath_;
};

}  // namespace usorn
