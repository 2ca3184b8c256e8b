// The log analyzers on generated files: a W3C web server log and a pipe
// layout application log of USORN_BENCH_LOG_MB megabytes each (default 50;
// the goal is checked with 1024), in USORN_BENCH_DIR (default a new
// directory in /tmp, removed afterwards; a given directory keeps the files
// for the next run). Beside them, on the same files: wc -l, grep -c ' 500 '
// and, when installed, GoAccess on the web server log. At the end the
// speed ratios are printed; rssMB is the most the process grew while an
// analyzer ran (its entries still held), against the file size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "logs/iis_log_analyzer.h"
#include "logs/log4j_log_analyzer.h"
#include "platform/process_runner.h"

namespace {

using namespace usorn;

std::string gIisLog;
std::string gAppLog;
double gFileBytes = 0;

long envNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

const char* const kUris[] = {"/emr/api/patients/list", "/emr/api/orders/query", "/triage/Default.aspx",
                             "/emr/api/vitals/upload", "/Scripts/jquery.min.js", "/Content/site.css",
                             "/his/WebService.asmx", "/emr/api/beds/status"};
const char* const kAgents[] = {"Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64)+AppleWebKit/537.36+Chrome/120.0",
                               "Mozilla/5.0+(compatible;+MSIE+10.0;+Windows+NT+6.1;+Trident/6.0)",
                               "FxOvix.Q7700.WinFormHost/7.7"};

// Web server lines in the default field selection: 1% failures (404 or
// 500), 1% slow requests, the rest fast.
void writeIisLog(const std::string& path, long bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return;
    std::mt19937 random(7);
    std::fputs("#Software: Microsoft Internet Information Services 10.0\r\n#Version: 1.0\r\n"
               "#Date: 2024-05-01 00:00:00\r\n#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port "
               "cs-username c-ip cs(User-Agent) cs(Referer) sc-status sc-substatus sc-win32-status time-taken\r\n",
               out);
    long written = 0;
    char line[512];
    for (long n = 0; written < bytes; ++n) {
        unsigned r = random() % 100;
        int status = r == 0 ? (n % 2 ? 404 : 500) : 200;
        int taken = r == 1 ? 2001 + static_cast<int>(random() % 8000) : static_cast<int>(random() % 400);
        long second = n / 40;
        int len = std::snprintf(line, sizeof line,
                                "2024-05-01 %02ld:%02ld:%02ld 10.20.1.15 %s %s %s 443 - 10.20.%u.%u %s "
                                "https://emr.hospital.local/ %d 0 0 %d\r\n",
                                (second / 3600) % 24, (second / 60) % 60, second % 60, n % 5 ? "GET" : "POST",
                                kUris[random() % 8], n % 3 ? "-" : "id=1024&ward=3", static_cast<unsigned>(random() % 255), static_cast<unsigned>(random() % 255),
                                kAgents[random() % 3], status, taken);
        std::fwrite(line, 1, static_cast<size_t>(len), out);
        written += len;
    }
    std::fclose(out);
}

// Application records "<24-byte time>|LEVEL|logger|thread|message": 2% are
// errors followed by two stack lines, the rest INFO and DEBUG.
void writeAppLog(const std::string& path, long bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return;
    std::mt19937 random(11);
    long written = 0;
    char line[512];
    for (long n = 0; written < bytes; ++n) {
        unsigned r = random() % 100;
        long second = n / 40;
        const char* level = r < 2 ? "ERROR" : r < 60 ? "INFO" : "DEBUG";
        int len = std::snprintf(line, sizeof line,
                                "2024-05-01 %02ld:%02ld:%02ld.%04ld|%s|FxOvix.Emr.OrderService|%u|%s\r\n%s",
                                (second / 3600) % 24, (second / 60) % 60, second % 60, n % 10000, level,
                                static_cast<unsigned>(random() % 64),
                                r < 2 ? "数据库连接失败，请检查网络配置：Timeout expired"
                                      : "查询医嘱完成，患者编号 10245，耗时 35 毫秒",
                                r < 2 ? "   在 FxOvix.Emr.OrderService.Load()\r\n   在 FxOvix.Emr.Host.Run()\r\n" : "");
        std::fwrite(line, 1, static_cast<size_t>(len), out);
        written += len;
    }
    std::fclose(out);
}

double residentMB() {
    long pages = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void analyzeBench(benchmark::State& state, ILogAnalyzer& analyzer, const std::string& path) {
    size_t entries = 0;
    // The benchmark library calls this several times; memory freed by an
    // earlier call is reused by the next, so the first call's growth is kept.
    static std::map<std::string, double> peakGrowth;
    double& growth = peakGrowth[path];
    for (auto _ : state) {
        double before = residentMB();
        auto result = std::make_unique<LogResult>();
        analyzer.analyze(*result, path);
        // What was found is kept for the report in the product: freeing it
        // is not part of the analysis.
        state.PauseTiming();
        growth = std::max(growth, residentMB() - before);
        entries = result->entries.size();
        result.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gFileBytes));
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["rssMB"] = growth;
    state.counters["fileMB"] = gFileBytes / (1024.0 * 1024.0);
}

void BM_Iis_usorn(benchmark::State& state) {
    IISLogAnalyzer analyzer;
    analyzeBench(state, analyzer, gIisLog);
}

void BM_App_usorn(benchmark::State& state) {
    Log4jLogAnalyzer analyzer;
    analyzeBench(state, analyzer, gAppLog);
}

void runTool(benchmark::State& state, const std::vector<std::string>& argv) {
    for (auto _ : state) {
        auto run = runCaptured(argv);
        if (!run) state.SkipWithError("the tool did not run");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gFileBytes));
}

void BM_Iis_wc(benchmark::State& state) { runTool(state, {"wc", "-l", gIisLog}); }
void BM_Iis_grep(benchmark::State& state) { runTool(state, {"grep", "-c", " 500 ", gIisLog}); }
void BM_App_wc(benchmark::State& state) { runTool(state, {"wc", "-l", gAppLog}); }
void BM_App_grep(benchmark::State& state) { runTool(state, {"grep", "-c", " 500 ", gAppLog}); }
void BM_Iis_goaccess(benchmark::State& state) {
    std::string report = std::filesystem::path(gIisLog).parent_path() / "goaccess.json";
    runTool(state, {"goaccess", gIisLog, "--log-format=W3C", "--date-format=%Y-%m-%d", "--time-format=%H:%M:%S",
                    "--no-progress", "-o", report});
}

// Several runs of each, so the first run's page faults (fresh memory for the
// entries) and a passing load on the machine weigh less. GoAccess runs once:
// it takes minutes on a large file.
constexpr double kMinSeconds = 3.0;

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    long megabytes = envNumber("USORN_BENCH_LOG_MB", 50);
    std::string root;
    bool removeRoot = false;
    if (const char* dir = std::getenv("USORN_BENCH_DIR"); dir && *dir) {
        root = dir;
        std::filesystem::create_directories(root);
    } else {
        std::string templ = (std::filesystem::temp_directory_path() / "usorn-bench-XXXXXX").string();
        root = mkdtemp(templ.data());
        removeRoot = true;
    }
    long bytes = megabytes * 1024 * 1024;
    gIisLog = root + "/u_ex" + std::to_string(megabytes) + "mb.log";
    gAppLog = root + "/app" + std::to_string(megabytes) + "mb.log";
    std::error_code ec;
    if (std::filesystem::file_size(gIisLog, ec) < static_cast<uintmax_t>(bytes) || ec) {
        std::fprintf(stderr, "writing %ld MB web server log ...\n", megabytes);
        writeIisLog(gIisLog, bytes);
    }
    if (std::filesystem::file_size(gAppLog, ec) < static_cast<uintmax_t>(bytes) || ec) {
        std::fprintf(stderr, "writing %ld MB application log ...\n", megabytes);
        writeAppLog(gAppLog, bytes);
    }
    gFileBytes = static_cast<double>(bytes);

    benchmark::RegisterBenchmark("BM_Iis_usorn", BM_Iis_usorn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinSeconds);
    benchmark::RegisterBenchmark("BM_Iis_wc", BM_Iis_wc)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinSeconds);
    benchmark::RegisterBenchmark("BM_Iis_grep", BM_Iis_grep)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinSeconds);
    bool goaccess = !findExecutable("goaccess").empty();
    if (goaccess)
        benchmark::RegisterBenchmark("BM_Iis_goaccess", BM_Iis_goaccess)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_App_usorn", BM_App_usorn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinSeconds);
    benchmark::RegisterBenchmark("BM_App_wc", BM_App_wc)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinSeconds);
    benchmark::RegisterBenchmark("BM_App_grep", BM_App_grep)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinSeconds);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* ours, const char* theirs, const char* label) {
        auto a = reporter.times.find(ours);
        auto b = reporter.times.find(theirs);
        if (a != reporter.times.end() && b != reporter.times.end() && a->second > 0)
            std::printf("%s: speed usorn / %s = %.2f (%ld MB)\n", ours, label, b->second / a->second, megabytes);
    };
    ratio("BM_Iis_usorn", "BM_Iis_wc", "wc -l");
    ratio("BM_Iis_usorn", "BM_Iis_grep", "grep -c");
    if (goaccess)
        ratio("BM_Iis_usorn", "BM_Iis_goaccess", "goaccess");
    else
        std::printf("goaccess is not installed: no comparison with it\n");
    ratio("BM_App_usorn", "BM_App_wc", "wc -l");
    ratio("BM_App_usorn", "BM_App_grep", "grep -c");
    benchmark::Shutdown();
    if (removeRoot) std::filesystem::remove_all(root);
    return 0;
}
