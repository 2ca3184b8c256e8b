// usorn logs --kind iis|app --days N --dir DIR [--out FILE.cis]
#include <cstdio>
#include <memory>
#include <string>

#include "app/cli_commands.h"
#include "app/console_run.h"
#include "engine/check_service.h"
#include "logs/log_analyzer_registry.h"

namespace usorn {

namespace {

// Runs the logs subcommand. A CCheckService is set up to analyse one kind of log over a number of
// days in one directory. The analysis runs with Ctrl-C as cancel and progress on standard error,
// so standard output holds only the result. The result is looked up under a key fixed by the kind
// and printed as counts followed by tab-separated rows, web server rows also showing durations.
// With --out the engine's data is also saved as an inspection file. Without options the kind is
// "app" and the span is 7 days.
struct LogsOptions {
    std::string kind = "app";
    int days = 7;
    std::string dir;
    std::string out;
};

// Sample texts on one line: carriage returns dropped, line feeds and tabs
// shown as blanks.
std::string oneLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\r') continue;
        // For example "a\r\nb\tc" becomes "a b c".
        out += (c == '\n' || c == '\t') ? ' ' : c;
    }
    return out;
}

// The URI column: the sample's key up to its first "-".
std::string uriOf(const std::string& key) { return key.substr(0, key.find('-')); }

// The groups as the report lists them: web server results with durations,
// application log results with the file of the sample.
void printResult(const LogResult* result, bool iis) {
    // A missing result still prints both totals as 0 and the heading line, but no rows.
    std::printf("总事件数：%zu\n事件分类数：%zu\n", result ? result->entries.size() : size_t{0},
                result ? result->groups.size() : size_t{0});
    if (iis)
        std::printf("URI\t级别\t次数\t平均时长\t最大时长\t最近时间\t最远时间\t消息样本\n");
    else
        std::printf("文件\t级别\t次数\t最近时间\t最远时间\t消息样本\n");
    if (!result) return;
    for (const auto& [key, group] : result->groups) {
        // Assumes that every group has a sample entry, which supplies the file, level, key and
        // text of the row.
        const LogEntry& sample = *group->sample;
        if (iis)
            std::printf("%s\t%s\t%d\t%d\t%d\t%s\t%s\t%s\n", uriOf(sample.key).c_str(), sample.kind.c_str(), group->count,
                        group->average, group->maximum, group->firstTime.c_str(), group->lastTime.c_str(),
                        oneLine(sample.text).c_str());
        else
            std::printf("%s\t%s\t%d\t%s\t%s\t%s\n", sample.file.c_str(), sample.kind.c_str(), group->count,
                        group->firstTime.c_str(), group->lastTime.c_str(), oneLine(sample.text).c_str());
    }
}

int runLogsCommand(const LogsOptions& options) {
    CCheckService engine;
    // Progress goes to standard error so that the tab-separated result on standard output can be
    // piped.
    ConsoleProgress progress(stderr);
    engine.progress = &progress;
    bool iis = options.kind == "iis";
    engine.logAnalysisKind = iis ? LogSourceIIS : LogSourceApplication;
    engine.logAnalysisDays = options.days;
    engine.logAnalysisDir = options.dir;
    runCancellable(engine, [&engine] { engine.runLogAnalysis(); });
    // A cancelled run prints nothing and saves nothing.
    if (engine.cancelled.load() != 0) return 130;

    // The analyser stores its result under "IISLog" for web server logs and under "OVIXLog" for
    // application logs.
    auto it = engine.logResults.find(iis ? "IISLog" : "OVIXLog");
    printResult(it == engine.logResults.end() ? nullptr : it->second.get(), iis);
    // Flushes the result before saving so that it is complete even when the save then fails.
    std::fflush(stdout);
    if (options.out.empty()) return 0;
    InspectionStatus status = engine.saveInspection(options.out);
    if (status != InspectionStatus::Ok) {
        std::fprintf(stderr, "usorn: %s: %s\n", options.out.c_str(), inspectionStatusText(status));
        return 1;
    }
    return 0;
}

}  // namespace

void registerLogCommands(CLI::App& app, CliContext& context) {
    auto options = std::make_shared<LogsOptions>();
    CLI::App* logs = app.add_subcommand("logs", "Analyse the web server or application logs of one directory");
    logs->add_option("--kind", options->kind, "iis: web server (W3C) logs; app: the application's logs")
        ->check(CLI::IsMember({"iis", "app"}))
        ->required();
    logs->add_option("--days", options->days,
                     "files written on the last N days (today included); 0 or less: every file written N days "
                     "ago or earlier")
        ->default_val(7);
    logs->add_option("--dir", options->dir, "directory to search, with its subdirectories, for *.log files")
        ->required();
    logs->add_option("--out", options->out, "also save the result as an inspection file (.cis)");
    logs->callback([&context, options] { context.run = [options] { return runLogsCommand(*options); }; });
}

}  // namespace usorn
