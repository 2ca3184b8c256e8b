// CMonData::load of a full day's monitoring data file (2,880 polls of
// "netstat" with 500 connections, "TotalPDH", "Win32_LogicalDisk" and
// "logspace") against reading the same file line by line without parsing.
// After the runs the ratio load / plain read is printed (goal: at most 2).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "monitor/mon_data.h"

namespace {

// Path of the generated day file, written once in main before any run and removed after the last
// one.
std::string gPath;
// Adjusted real time per iteration of each benchmark, in the unit set on it (milliseconds).
// RatioReporter fills these in as the runs are reported.
double gLoadSeconds = 0;
double gReadSeconds = 0;

std::string pollBlocks(int poll) {
    char time[32];
    // Polls are 30 seconds apart: hours are poll / 120, minutes (poll / 2) % 60, seconds 0 or 30,
    // so poll 2879 gives 23:59:30, the last of the day.
    std::snprintf(time, sizeof time, "2024-05-01 %02d:%02d:%02d", poll / 120, (poll / 2) % 60, (poll % 2) * 30);
    std::string text;
    text += std::string(time) + " netstat\r\n";
    // The 500 remote addresses use 10.0.0.x for i below 250 and 10.0.1.x from 250 on, each with
    // its own local and remote port.
    for (int i = 0; i < 500; ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "%04d,TCP,10.0.0.1:%d,10.0.%d.%d:%d,ESTABLISHED,%d\r\n", i, 1024 + i, i / 250,
                      i % 250, 40000 + i, 800 + i % 40);
        text += line;
    }
    // The TotalPDH record is a leading 0 followed by 27 values.
    text += std::string(time) + " TotalPDH\r\n0";
    for (int i = 0; i < 27; ++i) text += ",12.34";
    text += "\r\n";
    text += std::string(time) + " Win32_LogicalDisk\r\n0000,/,3,1000,2000\r\n0001,/var,3,3000,4000\r\n";
    text += std::string(time) + " logspace\r\n0000,master,10,5\r\n";
    return text;
}

void writeDay() {
    // mkstemp only reserves a unique name; the descriptor is closed and the file is reopened as a
    // stream that truncates it.
    char name[] = "/tmp/usorn-mondata-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    gPath = name;
    std::ofstream out(gPath, std::ios::binary | std::ios::trunc);
    out << "16303\r\n";
    for (int poll = 0; poll < 2880; ++poll) out << pollBlocks(poll);
}

// Each iteration loads into a fresh CMonData, so no state carries over from the previous run.
void BM_Load(benchmark::State& state) {
    for (auto _ : state) {
        usorn::CMonData data;
        benchmark::DoNotOptimize(data.load(gPath));
    }
}

// Baseline: the same bytes split at newlines with nothing parsed. The line count keeps the loop
// from being optimized away.
void BM_PlainRead(benchmark::State& state) {
    for (auto _ : state) {
        std::ifstream in(gPath, std::ios::binary);
        std::string line;
        size_t lines = 0;
        while (std::getline(in, line)) ++lines;
        benchmark::DoNotOptimize(lines);
    }
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Matching on the function name keeps the last reported run for each benchmark, and
            // main divides these two.
            if (run.run_name.function_name == "BM_Load") gLoadSeconds = run.GetAdjustedRealTime();
            if (run.run_name.function_name == "BM_PlainRead") gReadSeconds = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    writeDay();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The ratio is skipped when the plain read time is zero, which also covers a filtered run that
    // left BM_PlainRead out.
    if (gReadSeconds > 0) std::printf("ratio load / plain read: %.2f (goal <= 2)\n", gLoadSeconds / gReadSeconds);
    std::remove(gPath.c_str());
    return 0;
}
