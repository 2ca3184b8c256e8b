// handle.exe -s and netstat.exe -ano beside the usual Linux tools for the
// same questions (lsof -n, ls -l /proc/*/fd, ss -tanp), on a machine made
// busy by the benchmark itself: many sleeping processes and many sockets.
//
// USORN_BENCH_PROCESSES (default 300) and USORN_BENCH_SOCKETS (default 1000)
// set the load; the acceptance run uses 1000 and 5000.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/tool_extraction.h"
#include "platform/process_runner.h"
#include "platform/program_dir.h"

namespace {

// Returns fallback when the variable is unset, zero, negative or not a number, so the load is
// never zero.
int setting(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// The extra load the tools have to work through. start builds it once before any benchmark, and
// stop tears it down after the ratios are printed.
struct Load {
    std::string home;
    std::vector<pid_t> children;
    std::vector<int> sockets;

    void start(int processes, int sockets) {
        std::string pattern = (std::filesystem::temp_directory_path() / "usorn-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) home = pattern;
        // USORN_HOME points at the new directory before extractCarriedTools runs, and tool() later
        // looks for the carried tools under that same directory.
        setenv("USORN_HOME", home.c_str(), 1);
        usorn::extractCarriedTools();

        for (int i = 0; i < processes; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                // PR_SET_PDEATHSIG kills each child if the benchmark dies before stop reaches it.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                for (;;) pause();  // keeps what it inherited: stdio and a few descriptors
            }
            // A failed fork is not recorded, so children may hold fewer processes than requested.
            if (pid > 0) children.push_back(pid);
        }
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        // The soft descriptor limit is raised to the hard one so that thousands of sockets fit in
        // this process.
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // Port 0 lets the kernel pick one. getsockname writes it back into addr, which the clients
        // then connect to.
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 4096) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        this->sockets.push_back(listener);
        // Each step makes two descriptors, a client and its accepted peer. 1000 sockets give 500
        // pairs plus the listener, 1001 in all, and an odd count drops the last one. A failure
        // stops the loop and keeps the pairs made so far.
        for (int i = 0; i + 1 < sockets; i += 2) {
            int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // The loopback connection completes into the listen backlog, so accept4 right after
            // connect finds it waiting.
            if (client < 0 || connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) break;
            int server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (server < 0) break;
            this->sockets.push_back(client);
            this->sockets.push_back(server);
        }
    }

    void stop() {
        // All children are killed first and then each is reaped, so none is left as a zombie.
        for (pid_t pid : children) kill(pid, SIGKILL);
        for (pid_t pid : children) waitpid(pid, nullptr, 0);
        for (int fd : sockets) close(fd);
        std::error_code ignored;
        if (!home.empty()) std::filesystem::remove_all(home, ignored);
    }
};

Load load;
std::map<std::string, double> secondsPerRun;

void runTool(benchmark::State& state, const std::vector<std::string>& argv) {
    size_t bytes = 0;
    for (auto _ : state) {
        std::optional<usorn::CapturedRun> run = usorn::runCaptured(argv);
        // A non-zero exit status counts as failure, which is why the ls entry ends its shell with
        // true.
        if (!run || run->exitCode != 0) {
            state.SkipWithError((argv[0] + " did not run").c_str());
            return;
        }
        // Only the last iteration's output size reaches the counter.
        bytes = run->output.size();
    }
    state.counters["output_bytes"] = static_cast<double>(bytes);
}

std::string tool(const char* file) { return usorn::joinPath(load.home, file); }

}  // namespace

int main(int argc, char** argv) {
    // Initialize runs first so that the benchmark flags are taken out of argv.
    benchmark::Initialize(&argc, argv);
    int processes = setting("USORN_BENCH_PROCESSES", 300);
    int sockets = setting("USORN_BENCH_SOCKETS", 1000);
    load.start(processes, sockets);
    std::printf("load: %zu extra processes, %zu sockets\n", load.children.size(), load.sockets.size());

    struct Entry {
        const char* name;
        std::vector<std::string> argv;
        int iterations;
    };
    const std::vector<Entry> entries = {
        {"descriptors/handle.exe -s", {tool("handle.exe"), "-s", "-accepteula"}, 10},
        {"descriptors/lsof -n", {"lsof", "-n"}, 3},
        {"descriptors/ls -l /proc/*/fd", {"sh", "-c", "ls -l /proc/[0-9]*/fd >/dev/null 2>&1; true"}, 3},
        {"sockets/netstat.exe -ano", {tool("netstat.exe"), "-ano"}, 10},
        {"sockets/ss -tanp", {"ss", "-tanp"}, 10},
    };
    for (const Entry& e : entries) {
        std::string name = e.name;
        std::vector<std::string> args = e.argv;
        // Entries whose program cannot be found are not registered, and ratio then skips any pair
        // that involves them.
        if (usorn::findExecutable(args[0]).empty()) continue;
        benchmark::RegisterBenchmark(e.name, [name, args](benchmark::State& state) {
            auto started = std::chrono::steady_clock::now();
            runTool(state, args);
            // Wall time of the whole runTool call divided by the fixed iteration count; this is
            // what the ratios compare.
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (state.iterations() > 0) secondsPerRun[name] = seconds / static_cast<double>(state.iterations());
        })->Unit(benchmark::kMillisecond)->Iterations(e.iterations)->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto ratio = [](const char* ours, const char* theirs) {
        if (!secondsPerRun.count(ours) || !secondsPerRun.count(theirs)) return;
        // Divides their seconds per run by ours: 0.50 s for lsof against 0.10 s for handle.exe
        // prints 5.00.
        std::printf("%-28s is %6.2f times as fast as %s\n", ours, secondsPerRun[theirs] / secondsPerRun[ours], theirs);
    };
    ratio("descriptors/handle.exe -s", "descriptors/lsof -n");
    ratio("descriptors/handle.exe -s", "descriptors/ls -l /proc/*/fd");
    ratio("sockets/netstat.exe -ano", "sockets/ss -tanp");
    // The load stays up while the ratios are printed and is torn down only at the end.
    load.stop();
    return 0;
}
