// The file search and the "bigfile" walk against find(1) on one generated
// tree. The tree holds USORN_BENCH_FILES files (default 20000; the goal is
// checked with 200000) in a tenth as many directories, under
// USORN_BENCH_DIR (default a new directory in /tmp, removed afterwards).
// After the runs the ratio usorn / find is printed for each pair.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "collectors/file_search.h"
#include "collectors/path_collector.h"
#include "engine/metric_def.h"
#include "platform/process_runner.h"

namespace {

using namespace usorn;

// buildTree also sizes every 500th file as this plus its index, so each is big: file 500 gets
// 1000500 bytes.
constexpr int64_t kBigSize = 1000000;  // files at least this large are "big"
// Recent files are stamped with the current time and the rest 30 days back, so a cutoff a few days
// back splits them cleanly.
constexpr int kDays = 3;               // files written on the last 3 days are "recent"

// Set in main before any benchmark runs; every benchmark reads these.
std::string gRoot;
bool gRemoveRoot = false;
std::unique_ptr<MetricDef> gDef;

long envNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

// files in files/10 directories, two levels deep; every 7th file is a .log
// (some in upper case), every 500th is big (sparse), a third are recent.
void buildTree(const std::string& root, long files) {
    // 20000 files give 2000 directories under 44 top-level ones, since sqrt(2000) ≈ 44.7 is
    // truncated.
    long dirs = std::max(1L, files / 10);
    long top = std::max(1L, static_cast<long>(std::sqrt(static_cast<double>(dirs))));
    std::time_t now = std::time(nullptr);
    long made = 0;
    for (long d = 0; d < dirs; ++d) {
        char dir[96];
        // Directory d lands under the top level d % top: d = 100 with top 44 goes to
        // t0012/d000100.
        std::snprintf(dir, sizeof dir, "%s/t%04ld/d%06ld", root.c_str(), d % top, d);
        std::filesystem::create_directories(dir);
        int dfd = open(dir, O_RDONLY | O_DIRECTORY);
        // The remainder goes to the first directories: 25 files over 10 directories give 3 to the
        // first five and 2 to the rest.
        long inDir = files / dirs + (d < files % dirs ? 1 : 0);
        for (long f = 0; f < inDir; ++f, ++made) {
            char name[64];
            // made counts across all directories, so names are unique; a multiple of 7 is a log
            // file, upper case when odd: 7 gives .LOG, 14 gives .log.
            const char* ext = made % 7 == 0 ? (made % 2 ? ".LOG" : ".log") : ".dat";
            std::snprintf(name, sizeof name, "file%07ld%s", made, ext);
            int fd = openat(dfd, name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) continue;
            // ftruncate gives the big size without writing its bytes, so the file is sparse.
            if (made % 500 == 0) ftruncate(fd, kBigSize + made);
            else if (write(fd, "data\n", 5) < 0) {}
            // Every third file is stamped now, the rest 30 days back, for both access and
            // modification times.
            std::time_t t = made % 3 == 0 ? now : now - 30 * 86400;
            struct timespec times[2] = {{t, 0}, {t, 0}};
            futimens(fd, times);
            close(fd);
        }
        close(dfd);
    }
}

// The local date days back as YYYY-MM-DD, the form passed to find's -newermt.
std::string dateDaysAgo(int days) {
    std::time_t t = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
    std::tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

size_t countLines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

void BM_BigFile_usorn(benchmark::State& state) {
    size_t found = 0;
    for (auto _ : state) {
        MetricTable table(*gDef);
        PathCollector::findBigFiles(table, *gDef, gRoot, kBigSize);
        found = table.records.size();
    }
    state.counters["found"] = static_cast<double>(found);
}

void BM_BigFile_find(benchmark::State& state) {
    size_t found = 0;
    // find's "+Nc" means more than N bytes.
    std::vector<std::string> argv{"find", gRoot, "-xdev", "-type", "f", "-size", "+" + std::to_string(kBigSize - 1) + "c"};
    for (auto _ : state) {
        auto run = runCaptured(argv);
        // found is the number of output lines, one path per line; a run that fails to start counts
        // zero.
        found = run ? countLines(run->output) : 0;
    }
    state.counters["found"] = static_cast<double>(found);
}

void BM_FilesTree_usorn(benchmark::State& state) {
    size_t found = 0;
    for (auto _ : state) {
        std::vector<FileEntry> files;
        findFilesTree(files, gRoot, "*.log", kDays, true);
        found = files.size();
    }
    state.counters["found"] = static_cast<double>(found);
}

void BM_FilesTree_find(benchmark::State& state) {
    size_t found = 0;
    // The cutoff date is computed once before the loop, so every iteration uses the same one.
    std::vector<std::string> argv{"find", gRoot, "-type", "f", "-iname", "*.log", "-newermt", dateDaysAgo(kDays - 1)};
    for (auto _ : state) {
        auto run = runCaptured(argv);
        found = run ? countLines(run->output) : 0;
    }
    state.counters["found"] = static_cast<double>(found);
}

// Real time, because find works in a child process whose processor time the calling thread would
// not show.
BENCHMARK(BM_BigFile_usorn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BigFile_find)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilesTree_usorn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilesTree_find)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the time of every run so that the pairs can be compared at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Only per-iteration runs are kept, aggregates skipped; with UseRealTime their names end in
    // "/real_time", the form main looks up.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    long files = envNumber("USORN_BENCH_FILES", 20000);
    if (const char* dir = std::getenv("USORN_BENCH_DIR"); dir && *dir) {
        gRoot = dir;
    } else {
        std::string templ = (std::filesystem::temp_directory_path() / "usorn-bench-XXXXXX").string();
        gRoot = mkdtemp(templ.data());
        gRemoveRoot = true;
    }
    // The marker names the file count, so a reused USORN_BENCH_DIR is built again only for a count
    // it has not held.
    std::string marker = gRoot + "/.files-" + std::to_string(files);
    if (access(marker.c_str(), F_OK) != 0) {
        std::fprintf(stderr, "building %ld files in %s ...\n", files, gRoot.c_str());
        buildTree(gRoot, files);
        // Created only after buildTree returns, so an interrupted build leaves no marker and is
        // redone next time.
        close(open(marker.c_str(), O_WRONLY | O_CREAT, 0644));
    }
    MetricDefs defs;
    // Defines a single "bigfile" path metric, taken out by id into gDef for the findBigFiles
    // benchmark.
    loadMetricDefs("<m><metric id=\"bigfile\" type=\"path\"><script>bigfile / 1</script><fields>"
                   "<field name=\"Datetime\"/><field name=\"Type\"/><field name=\"Path\"/><field name=\"Name\"/>"
                   "<field name=\"Size\"/></fields></metric></m>",
                   defs);
    gDef = std::move(defs.at("bigfile"));

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A ratio is printed only when both members of a pair ran and find's time is positive: 120 ms
    // against 80 ms prints 1.50.
    for (const char* pair : {"BM_BigFile", "BM_FilesTree"}) {
        auto ours = reporter.times.find(std::string(pair) + "_usorn/real_time");
        auto theirs = reporter.times.find(std::string(pair) + "_find/real_time");
        if (ours != reporter.times.end() && theirs != reporter.times.end() && theirs->second > 0)
            std::printf("%s: usorn / find = %.2f (%ld files)\n", pair, ours->second / theirs->second, files);
    }
    std::fflush(stdout);
    benchmark::Shutdown();
    // Only a directory made by mkdtemp here is removed; a tree under USORN_BENCH_DIR stays, with
    // its marker, for reuse.
    if (gRemoveRoot) std::filesystem::remove_all(gRoot);
    return 0;
}
