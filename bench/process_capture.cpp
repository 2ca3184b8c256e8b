// Capturing the threads and stacks of a process with 100 threads, beside
// eu-stack on the same process; and how long each thread stays stopped.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "collectors/process_collector.h"
#include "engine/metric_def.h"
#include "platform/process_info.h"
#include "platform/process_runner.h"
#include "platform/stack_walker.h"
#include "platform/thread_stop.h"

using namespace usorn;

namespace {

// Body of each extra thread in the child: it blocks reading the pipe and retries while read fails.
// extern C and noinline give it its own unmangled frame in the captured stacks.
extern "C" __attribute__((noinline)) void* benchBlockedThread(void* arg) {
    char c;
    while (read(*static_cast<int*>(arg), &c, 1) < 0) {
    }
    return nullptr;
}

// A child with 100 threads blocked on a pipe; it ends with the benchmark.
struct HundredThreads {
    // The child's main thread plus 99 created threads make the 100 threads that BM_CollectThreads
    // expects. If either pipe fails, pid stays -1 and no child is started.
    HundredThreads() {
        int fds[2], ready[2];
        if (pipe(fds) != 0 || pipe(ready) != 0) return;
        pid = fork();
        if (pid == 0) {
            // Static, so the address handed to every thread stays valid after the constructor
            // returns. The child never closes the inherited write end, so the reads block instead
            // of seeing end of file.
            static int fd = fds[0];
            pthread_t t;
            for (int i = 0; i < 99; ++i) pthread_create(&t, nullptr, benchBlockedThread, &fd);
            // The byte on the ready pipe tells the parent that all threads have been created; a
            // failed write ends the child.
            if (write(ready[1], "x", 1) != 1) _exit(1);
            for (;;) pause();
        }
        char c;
        // A failed read leaves pid at -1.
        if (read(ready[0], &c, 1) != 1) pid = -1;
        // Being created does not mean a thread has reached read, so the parent waits 200 ms for
        // the threads to block before anything is measured.
        usleep(200000);
    }
    ~HundredThreads() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = -1;
};

HundredThreads& target() {
    // Function-local static: the child is started on first use and killed by the destructor at
    // program exit.
    static HundredThreads child;
    return child;
}

const MetricDef& threadsDefinition() {
    static MetricDefs defs;
    // Parsed only once. The text defines a single metric, so begin() refers to it.
    if (defs.empty())
        loadMetricDefs("<m><metric id='ProcessThreads' type='proc'><script>threadinfo</script><fields>"
                       "<field name='threadID'/><field name='createTime'/><field name='kernelTime'/>"
                       "<field name='usrTime'/><field name='stackImage'/><field name='contextImage'/></fields>"
                       "</metric></m>",
                       defs);
    return *defs.begin()->second;
}

void BM_CollectThreads(benchmark::State& state) {
    ProcessCollector collector;
    for (auto _ : state) {
        auto table = collector.collectThreads(threadsDefinition(), target().pid);
        // Any count other than 100 means a thread was missed or the capture failed.
        if (!table || table->records.size() != 100) state.SkipWithError("capture failed");
        benchmark::DoNotOptimize(table);
    }
}
BENCHMARK(BM_CollectThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EuStack(benchmark::State& state) {
    // With source lines, as the capture gives them.
    std::string command = "eu-stack -s -p " + std::to_string(target().pid);
    if (findExecutable("eu-stack").empty()) {
        state.SkipWithError("eu-stack is not installed");
        return;
    }
    for (auto _ : state) {
        auto run = runCaptured(command);
        if (!run) state.SkipWithError("eu-stack failed");
        benchmark::DoNotOptimize(run);
    }
}
BENCHMARK(BM_EuStack)->Unit(benchmark::kMillisecond)->UseRealTime();

// How long one thread is stopped: attach, registers, stack, detach. The
// counters give the longest and the total over all 100 threads.
void BM_ThreadStoppedTime(benchmark::State& state) {
    double longest = 0, total = 0;
    for (auto _ : state) {
        // A new walker in each iteration, so its setup is part of the measured loop.
        StackWalker walker(target().pid);
        auto tids = listThreadIds(target().pid);
        if (!tids) {
            state.SkipWithError("no threads");
            return;
        }
        // Reset in each iteration, so the counters report the last pass over the threads, not a
        // sum across iterations.
        longest = total = 0;
        for (int tid : *tids) {
            auto start = std::chrono::steady_clock::now();
            {
                ThreadStop stop(tid);
                benchmark::DoNotOptimize(stop.registers());
                benchmark::DoNotOptimize(walker.walk(tid));
            }
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            longest = std::max(longest, ms);
            total += ms;
        }
    }
    state.counters["longest_stop_ms"] = longest;
    state.counters["total_stop_ms"] = total;
}
BENCHMARK(BM_ThreadStoppedTime)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
