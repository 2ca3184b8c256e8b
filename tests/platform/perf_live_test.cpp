// The counter layer against this machine: values must be plausible.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "engine/metric_def.h"
#include "platform/perf_counters.h"
#include "platform/resources.h"

namespace usorn {
namespace {

// Every counter path the metric catalogue reads.
std::vector<std::string> cataloguePaths() {
    // Gathers the script of every field of every loaded metric definition. EXPECT is used instead
    // of ASSERT because gtest's fatal assertions can only return from void functions, so a missing
    // resource or a failed load still returns whatever paths were collected, possibly none.
    MetricDefs defs;
    std::optional<std::string_view> text = findResource("MDF", 157);
    EXPECT_TRUE(text.has_value());
    if (text) {
        EXPECT_TRUE(loadMetricDefs(*text, defs));
    }
    std::vector<std::string> paths;
    for (const auto& [id, def] : defs)
        for (const auto& field : def->fields) paths.push_back(field->script);
    // More than 50 paths are required, so an empty or partly loaded catalogue fails here instead
    // of letting the live test pass over nothing.
    EXPECT_GT(paths.size(), 50u);
    return paths;
}

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Every catalogue path must be accepted and read back. The handles vector stays index-aligned with
// paths, which the reading loop relies on.
TEST(PerfLive, EveryCataloguePathReadsFromThisMachine) {
    std::unique_ptr<PerfQuery> q;
    ASSERT_EQ(openPerfQuery(PerfEnvironment::live(), q), PerfOk);
    std::vector<std::string> paths = cataloguePaths();
    std::vector<PerfCounterHandle> handles;
    for (const std::string& path : paths) {
        PerfCounterHandle h = 0;
        ASSERT_EQ(q->addCounter(path, h), PerfOk) << path;
        handles.push_back(h);
    }
    // Two collections 200 ms apart give counters that are derived from the change between samples
    // an interval to work on before any value is formatted.
    ASSERT_EQ(q->collect(), PerfOk);
    pause(200);
    ASSERT_EQ(q->collect(), PerfOk);
    for (size_t i = 0; i < handles.size(); ++i) {
        const std::string& path = paths[i];
        std::vector<PerfItem> items;
        PerfStatus status = q->formattedArray(handles[i], items);
        // Only Network Interface paths may report no instance, as on a machine with no matching
        // interface. Every other path must read successfully.
        if (path.find("Network Interface") != std::string::npos && status == PerfNoInstance) continue;
        ASSERT_EQ(status, PerfOk) << path;
        for (const PerfItem& item : items) {
            EXPECT_GE(item.value, 0.0) << path << " " << item.name;
            // A backslash followed by % marks a percentage counter such as \Processor(_Total)\%
            // Processor Time, whose values must also stay at or below 100.
            if (path.find("\\%") != std::string::npos) {
                EXPECT_LE(item.value, 100.0) << path << " " << item.name;
            }
        }
    }
}

TEST(PerfLive, BusyChildShowsProcessorTime) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Spins until killed, at most 20 seconds.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // volatile keeps the increment loop from being optimised away, so the child really
        // consumes CPU time.
        volatile unsigned long n = 0;
        while (std::chrono::steady_clock::now() < end) n = n + 1;
        ::_exit(0);
    }
    // The destructor kills and reaps the child on every way out of the test, including the early
    // return of a failed ASSERT.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reaper{child};
    std::unique_ptr<PerfQuery> q;
    ASSERT_EQ(openPerfQuery(PerfEnvironment::live(), q), PerfOk);
    PerfCounterHandle total = 0, pids = 0, cpu = 0;
    ASSERT_EQ(q->addCounter("\\Processor(_Total)\\% Processor Time", total), PerfOk);
    ASSERT_EQ(q->addCounter("\\Process(*)\\ID Process", pids), PerfOk);
    ASSERT_EQ(q->addCounter("\\Process(*)\\% Processor Time", cpu), PerfOk);
    // This first collection is the baseline, and each reading below comes from a later collection.
    ASSERT_EQ(q->collect(), PerfOk);
    // On a crowded machine the child may wait for a CPU: up to five readings.
    double machine = -1, childCpu = -1;
    // Stops as soon as the child shows a positive CPU value, after at most five waits of 500 ms.
    for (int attempt = 0; attempt < 5 && childCpu <= 0; ++attempt) {
        pause(500);
        ASSERT_EQ(q->collect(), PerfOk);
        std::vector<PerfItem> pidItems, cpuItems;
        EXPECT_EQ(q->formattedValue(total, machine), PerfOk);
        EXPECT_EQ(q->formattedArray(pids, pidItems), PerfOk);
        EXPECT_EQ(q->formattedArray(cpu, cpuItems), PerfOk);
        // The ID and CPU arrays are matched by index, so both must list the same number of
        // instances.
        ASSERT_EQ(pidItems.size(), cpuItems.size());
        // The child's instance is the one whose ID Process value equals its pid. The _Total
        // aggregate is skipped.
        for (size_t i = 0; i < pidItems.size(); ++i)
            if (pidItems[i].value == child && pidItems[i].name != "_Total") childCpu = cpuItems[i].value;
    }
    EXPECT_GT(machine, 0.0);
    EXPECT_LE(machine, 100.0);
    EXPECT_GT(childCpu, 0.0);
    EXPECT_LE(childCpu, 100.0);
}

// Reads whitespace-separated key, value and unit triples. For example "MemAvailable: 8000000 kB"
// yields 8192000000 bytes. When the key never appears it returns 0, which the test then rejects.
double meminfoAvailableBytes() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    double kb = 0;
    std::string unit;
    while (in >> key >> kb >> unit)
        if (key == "MemAvailable:") return kb * 1024;
    return 0;
}

TEST(PerfLive, AvailableMemoryMatchesMeminfo) {
    std::unique_ptr<PerfQuery> q;
    ASSERT_EQ(openPerfQuery(PerfEnvironment::live(), q), PerfOk);
    PerfCounterHandle avail = 0;
    ASSERT_EQ(q->addCounter("\\Memory\\Available Bytes", avail), PerfOk);
    ASSERT_EQ(q->collect(), PerfOk);
    double value = 0;
    ASSERT_EQ(q->formattedValue(avail, value), PerfOk);
    double expected = meminfoAvailableBytes();
    ASSERT_GT(expected, 0);
    // A 5% margin allows for memory use changing between the counter read and the meminfo read.
    EXPECT_NEAR(value, expected, expected * 0.05);
}

TEST(PerfLive, ThisProcessIsAnInstanceWithItsId) {
    std::unique_ptr<PerfQuery> q;
    ASSERT_EQ(openPerfQuery(PerfEnvironment::live(), q), PerfOk);
    PerfCounterHandle pids = 0, threads = 0, ws = 0;
    ASSERT_EQ(q->addCounter("\\Process(*)\\ID Process", pids), PerfOk);
    ASSERT_EQ(q->addCounter("\\Process(*)\\Thread Count", threads), PerfOk);
    ASSERT_EQ(q->addCounter("\\Process(*)\\Working Set", ws), PerfOk);
    ASSERT_EQ(q->collect(), PerfOk);
    std::vector<PerfItem> pidItems, threadItems, wsItems;
    ASSERT_EQ(q->formattedArray(pids, pidItems), PerfOk);
    ASSERT_EQ(q->formattedArray(threads, threadItems), PerfOk);
    ASSERT_EQ(q->formattedArray(ws, wsItems), PerfOk);
    std::string comm;
    // getline drops the trailing newline, so comm holds just the command name.
    std::getline(std::ifstream("/proc/self/comm"), comm);
    bool found = false;
    for (size_t i = 0; i < pidItems.size(); ++i) {
        if (pidItems[i].value != ::getpid() || pidItems[i].name == "_Total") continue;
        found = true;
        // Only the first comm.size() characters of the instance name are compared, so text after
        // the command name is allowed.
        EXPECT_EQ(pidItems[i].name.substr(0, comm.size()), comm);
        EXPECT_GE(threadItems[i].value, 1.0);
        EXPECT_GT(wsItems[i].value, 0.0);
    }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace usorn
