// procdump through the "procDump" definition: the dump of a running child
// with several threads opens in gdb with all of them, and the child runs on.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "platform/process_runner.h"
#include "platform/program_dir.h"
#include "tools/tool_test_support.h"

namespace fs = std::filesystem;

namespace usorn {
namespace {

// Number of extra threads the child starts; ready() waits for this many plus the child's main
// thread under /proc/<pid>/task.
constexpr int kChildThreads = 3;

// A child process whose extra threads keep counting in shared memory.
class CountingChild {
public:
    // The counter lives in an anonymous shared mapping, so the parent sees increments the child's
    // threads make after fork. A heap value would be copied at fork, and the parent would only
    // ever read its own zero. Placement new constructs the atomic inside the mapping.
    CountingChild() {
        counter_ = static_cast<std::atomic<long>*>(
            mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        new (counter_) std::atomic<long>(0);
        pid_ = fork();
        if (pid_ == 0) {
            // PR_SET_PDEATHSIG kills the child if the test process dies without reaching the
            // destructor. PR_SET_PTRACER_ANY lets a process that is not the child's ancestor, such
            // as the procdump run by the test, attach under a restricted Yama ptrace scope.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
            for (int i = 0; i < kChildThreads; ++i) {
                // Each detached thread holds the pointer by value and adds one about every
                // millisecond until the child is killed.
                std::thread([c = counter_] {
                    for (;;) {
                        c->fetch_add(1);
                        usleep(1000);
                    }
                }).detach();
            }
            // The child never returns into test code: its main thread waits in pause() until
            // SIGKILL from the parent's destructor ends the process.
            for (;;) pause();
        }
    }
    // The pid_ > 0 guard keeps a failed fork (pid_ of -1) from reaching kill(-1, ...). waitpid
    // reaps the child so no zombie stays behind.
    ~CountingChild() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        munmap(counter_, sizeof(std::atomic<long>));
    }
    pid_t pid() const { return pid_; }
    long count() const { return counter_->load(); }
    // Each entry name under /proc/<pid>/task is a thread id. directory_iterator throws
    // filesystem_error once the process is gone.
    std::set<int> threads() const {
        std::set<int> tids;
        for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task"))
            tids.insert(std::stoi(e.path().filename().string()));
        return tids;
    }
    // Waits until the child runs all its threads.
    bool ready() const {
        // Polls up to 5000 times with 1 ms sleeps, about five seconds. It needs all kChildThreads
        // + 1 threads listed and a nonzero count, proof that a worker has run.
        for (int i = 0; i < 5000; ++i) {
            if (threads().size() == kChildThreads + 1 && count() > 0) return true;
            usleep(1000);
        }
        return false;
    }
    char state() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The state letter sits two characters after the last ')', and searching from the end
        // copes with a command name that holds ')'. For "42 (a)b) S 1" the last ')' is followed by
        // " S", giving 'S'. An unreadable or short stat gives '?'.
        size_t paren = stat.rfind(')');
        return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
    }

private:
    std::atomic<long>* counter_ = nullptr;
    pid_t pid_ = -1;
};

// Runs the test body in a fresh current directory, where dumps land.
class ProcDumpTest : public ::testing::Test {
protected:
    // Builds the shared tool directory before the body changes the current directory.
    void SetUp() override {
        test::toolHome();
        // mkdtemp rewrites the trailing XXXXXX in place, so the buffer is passed and the changed
        // string is the new directory.
        std::string pattern = (fs::temp_directory_path() / "usorn-dump-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        previous = fs::current_path();
        fs::current_path(dir);
    }
    // The old directory is restored before removal, so the process is not left inside a deleted
    // directory.
    void TearDown() override {
        fs::current_path(previous);
        fs::remove_all(dir);
    }
    fs::path dir, previous;
};

TEST_F(ProcDumpTest, DumpOpensInGdbWithEveryThreadAndTheChildRunsOn) {
    CountingChild child;
    ASSERT_TRUE(child.ready());
    std::set<int> tids = child.threads();

    auto table = test::collectToolMetric("procDump", std::to_string(child.pid()));
    ASSERT_TRUE(table);
    // The first row's DumpFile holds the text after "initiated:" in procdump's output, as the
    // definition declares.
    std::string dump = test::rowsOf(*table).at(0)["DumpFile"];
    ASSERT_FALSE(dump.empty());
    // The dump must land in the current directory, which SetUp made the fresh dir.
    EXPECT_EQ(fs::path(dump).parent_path(), dir);
    EXPECT_EQ(fs::path(dump).extension(), ".core");
    EXPECT_EQ(fs::path(dump).filename().string().rfind("test_tools_", 0), 0u) << dump;
    struct stat st {};
    ASSERT_EQ(stat(dump.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // memory of a process is nobody else's to read

    // The child was released: not stopped, and its threads still count.
    long before = child.count();
    // Waits up to about two seconds for ten more increments. Threads still stopped under ptrace
    // would leave the counter standing.
    for (int i = 0; i < 2000 && child.count() < before + 10; ++i) usleep(1000);
    EXPECT_GE(child.count(), before + 10);
    // In /proc stat, 't' is a tracing stop and 'T' a stopped process; neither may remain after the
    // dump.
    EXPECT_NE(child.state(), 't');
    EXPECT_NE(child.state(), 'T');

    // The child is a fork of this test binary, so gdb is given the same executable alongside the
    // core.
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    std::optional<CapturedRun> gdb = runCaptured(std::vector<std::string>{
        "gdb", "-nx", "-batch", "-ex", "info threads", exe, dump});
    if (!gdb) GTEST_SKIP() << "gdb is not installed";
    // gdb labels each thread "(LWP <tid>)", and every thread id seen before the dump must appear.
    for (int tid : tids) EXPECT_NE(gdb->output.find("(LWP " + std::to_string(tid) + ")"), std::string::npos) << tid;
    EXPECT_EQ(gdb->output.find("too small"), std::string::npos) << gdb->output;
    EXPECT_EQ(gdb->output.find("not match"), std::string::npos) << gdb->output;
}

TEST_F(ProcDumpTest, TheProgramRunsProcDumpWithATargetProcess) {
    CountingChild child;
    ASSERT_TRUE(child.ready());
    std::optional<CapturedRun> run = runCaptured(
        std::vector<std::string>{USORN_BINARY, "metric", "procDump", "--target", std::to_string(child.pid())});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->exitCode, 0) << run->output;
    const std::string label = "DumpFile:\t";
    size_t at = run->output.find(label);
    ASSERT_NE(at, std::string::npos) << run->output;
    // The dump path runs from after "DumpFile:\t" up to the next newline.
    std::string dump = run->output.substr(at + label.size(), run->output.find('\n', at) - at - label.size());
    EXPECT_EQ(fs::path(dump).parent_path(), dir);
    EXPECT_TRUE(fs::is_regular_file(dump)) << dump;
    EXPECT_NE(child.state(), 't');
}

TEST_F(ProcDumpTest, ProcessUnderADebuggerIsNamedAsSuch) {
    CountingChild child;
    ASSERT_TRUE(child.ready());
    // PTRACE_SEIZE attaches this test process without stopping the child, so procdump must find
    // the child traced by getpid().
    ASSERT_EQ(ptrace(PTRACE_SEIZE, child.pid(), nullptr, nullptr), 0);
    auto run = test::runProgram({joinPath(test::toolHome(), "procdump"), "-ma", std::to_string(child.pid())});
    // Detaching after the run lets the destructor kill and reap the child without a tracer in the
    // way.
    ptrace(PTRACE_DETACH, child.pid(), nullptr, nullptr);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "procdump: process " + std::to_string(child.pid()) + " is already traced by process " +
                              std::to_string(getpid()) + "\n");
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(ProcDumpTest, EndedProcessGivesNoDumpAndAMessage) {
    // The child exits at once, and after waitpid reaps it the pid names no process unless the
    // kernel reuses it.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);

    auto table = test::collectToolMetric("procDump", std::to_string(gone));
    ASSERT_TRUE(table);  // any exit code is accepted by the definition
    // The first row has no DumpFile field at all, because the output held no "initiated:" line.
    EXPECT_TRUE(test::rowsOf(*table).at(0).empty());
    auto run = test::runProgram({joinPath(test::toolHome(), "procdump"), "-ma", "-accepteula", std::to_string(gone)});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "procdump: no process with id " + std::to_string(gone) + "\n");
    EXPECT_TRUE(fs::is_empty(dir));
}

}  // namespace
}  // namespace usorn
