// Cost of one counter reading: the "process" counters over many processes
// and the whole-machine "TotalPDH" counters of the catalogue, each beside one
// `ps -e -o pid,rss,vsz,nlwp` over the same processes (counter "vs_ps" is
// reading time / ps time).
//
// The benchmark starts idle child processes first: USORN_BENCH_PROCESSES of
// them (default 200; 1000 for the full-size check), each ending by itself
// after at most 10 minutes and killed when the benchmark ends.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "collectors/pdh_collector.h"
#include "engine/metric_def.h"
#include "platform/perf_counters.h"
#include "platform/process_runner.h"
#include "platform/resources.h"

namespace {

using namespace usorn;
using Clock = std::chrono::steady_clock;

// The definitions of the catalogue's performance counters.
const MetricDefs& definitions() {
    static const MetricDefs defs = [] {
        MetricDefs d;
        if (auto text = findResource("MDF", 157)) loadMetricDefs(*text, d);
        return d;
    }();
    return defs;
}

std::vector<std::string> pathsOf(const std::string& id) {
    std::vector<std::string> paths;
    if (const MetricDef* def = findMetricDef(definitions(), id))
        for (const auto& field : def->fields) paths.push_back(field->script);
    return paths;
}

class Children {
public:
    explicit Children(int count) {
        for (int i = 0; i < count; ++i) {
            pid_t pid = ::fork();
            if (pid < 0) break;
            if (pid == 0) {
                ::alarm(600);  // ends by itself even if nobody kills it
                for (;;) ::pause();
            }
            pids_.push_back(pid);
        }
    }
    ~Children() {
        for (pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    size_t size() const { return pids_.size(); }

private:
    std::vector<pid_t> pids_;
};

Children* children = nullptr;

// Median wall time of the ps call, in seconds.
double psSeconds() {
    static const double seconds = [] {
        std::vector<double> runs;
        for (int i = 0; i < 7; ++i) {
            auto start = Clock::now();
            auto run = runCaptured(std::vector<std::string>{"ps", "-e", "-o", "pid,rss,vsz,nlwp"});
            if (!run || run->exitCode != 0) return 0.0;
            runs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        std::sort(runs.begin(), runs.end());
        return runs[runs.size() / 2];
    }();
    return seconds;
}

void readCounters(benchmark::State& state, const std::string& id, bool perInstance) {
    std::vector<std::string> paths = pathsOf(id);
    if (paths.empty()) {
        state.SkipWithError("no definition");
        return;
    }
    std::unique_ptr<PerfQuery> query;
    if (openPerfQuery(PerfEnvironment::live(), query) != PerfOk) {
        state.SkipWithError("no counter query");
        return;
    }
    std::vector<PerfCounterHandle> handles;
    for (const std::string& path : paths) {
        PerfCounterHandle h = 0;
        if (query->addCounter(path, h) != PerfOk) {
            state.SkipWithError(path.c_str());
            return;
        }
        handles.push_back(h);
    }
    query->collect();  // the reference reading
    std::vector<PerfItem> items;
    double total = 0;
    size_t instances = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        query->collect();
        for (PerfCounterHandle h : handles) {
            if (perInstance) {
                query->formattedArray(h, items);
                instances = items.size();
            } else {
                double v = 0;
                query->formattedValue(h, v);
                benchmark::DoNotOptimize(v);
            }
        }
        total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    double ps = psSeconds();
    if (ps > 0) state.counters["vs_ps"] = total / static_cast<double>(state.iterations()) / ps;
    state.counters["ps_ms"] = ps * 1000;
    if (perInstance) state.counters["instances"] = static_cast<double>(instances);
}

void BM_ProcessReading(benchmark::State& state) { readCounters(state, "process", true); }
void BM_TotalPDHReading(benchmark::State& state) { readCounters(state, "TotalPDH", false); }

// The whole "process" metric through the collector with one reading: the
// reference reading, one reading and the table (no wait between them).
void BM_ProcessMetricOneReading(benchmark::State& state) {
    const MetricDef* def = findMetricDef(definitions(), "process");
    if (!def) {
        state.SkipWithError("no definition");
        return;
    }
    PDHCollector collector(PerfEnvironment::live(), [](int32_t) {});
    collector.sampleCount = 1;
    size_t rows = 0;
    for (auto _ : state) {
        auto table = collector.collect(*def);
        rows = table ? table->records.size() : 0;
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_PsCall(benchmark::State& state) {
    for (auto _ : state) {
        auto run = runCaptured(std::vector<std::string>{"ps", "-e", "-o", "pid,rss,vsz,nlwp"});
        if (!run) {
            state.SkipWithError("ps cannot be started");
            return;
        }
        benchmark::DoNotOptimize(run->output.data());
    }
}

BENCHMARK(BM_ProcessReading)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TotalPDHReading)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessMetricOneReading)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PsCall)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    int count = 200;
    if (const char* env = std::getenv("USORN_BENCH_PROCESSES")) count = std::clamp(std::atoi(env), 0, 5000);
    benchmark::Initialize(&argc, argv);
    Children started(count);
    children = &started;
    benchmark::AddCustomContext("started_processes", std::to_string(started.size()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
