// The separate log analysis: the logs of one directory for a number of
// recent days, without a check.
#include <cstdio>
#include <ctime>

#include "collectors/file_search.h"
#include "engine/check_service.h"
#include "logs/log_analyzer_registry.h"
#include "platform/program_dir.h"

namespace usorn {

namespace {

// The result key and analyzer of a kind of log source. Kinds other than
// the web server's are read as application logs.
const char* resultKeyOf(int32_t kind) { return kind == LogSourceIIS ? "IISLog" : "OVIXLog"; }
LogSourceKind analyzerKindOf(int32_t kind) { return kind == LogSourceIIS ? LogSourceIIS : LogSourceApplication; }

std::string localStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

}  // namespace

void CCheckService::runLogAnalysis() {
    done.store(0);
    currentFile = "LogAna_" + localStamp();
    cancelled.store(0);
    clearResults();
    say("开始分析日志\r\n");

    // The files of the subdirectories (each tree in enumeration order) come
    // before those of the directory itself.
    std::vector<FileEntry> files;
    findFilesTree(files, logAnalysisDir, "*.log", logAnalysisDays, true);
    if (files.empty()) {
        say("选择目录没有找打日志文件。\r\n");
    } else {
        std::unique_ptr<LogResult>& result = logResults[resultKeyOf(logAnalysisKind)];
        if (!result) result = std::make_unique<LogResult>();
        ILogAnalyzer* analyzer = analyzers_->find(analyzerKindOf(logAnalysisKind));
        if (analyzer) {
            analyzer->abort.store(0);
            currentAnalyzer.store(analyzer);
        }
        char text[160];
        std::snprintf(text, sizeof text, "发现了%llu个日志，开始分析日志，时间可能比较长。\r\n",
                      static_cast<unsigned long long>(files.size()));
        say(text);
        for (const FileEntry& file : files) {
            std::string path = joinPath(file.path, file.name);
            std::string line = "分析日志文件[" + path + "],大小[" + std::to_string(static_cast<long long>(file.size)) + "]";
            say(line);
            bool ok = analyzer && analyzer->analyze(*result, path);
            say(ok ? "\t分析成功\r\n" : "\t分析失败，可能日志类型不匹配\r\n");
            if (cancelled.load() != 0) break;
        }
        result->summarize();
        currentAnalyzer.store(nullptr);
    }

    bool wasCancelled = cancelled.load() != 0;
    say(wasCancelled ? "分析日志被取消。\r\n" : "分析日志完成\r\n");
    // The results are settled before completion is signalled, so whoever
    // waits for it never sees results that are about to be cleared.
    if (wasCancelled)
        clearResults();
    else if (!logResults.empty())
        unsavedData = 1;
    if (!serviceMode && progress) progress->finished();
    done.store(1);
}

}  // namespace usorn
