// handle.exe through the "Handles" and "procHandles" definitions.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/program_dir.h"
#include "tools/tool_test_support.h"

namespace usorn {
namespace {

// Closes the descriptor when it goes out of scope. A failed open leaves -1, which is not closed.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

TEST(HandleTool, SummaryCountsKindsOfAllProcesses) {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGUSR2);
    // One descriptor of each special kind is held open in this process while the summary is taken,
    // so each of these kinds counts at least one.
    Fd event(eventfd(0, EFD_CLOEXEC)), timer(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC)),
        signal(signalfd(-1, &mask, SFD_CLOEXEC)), watch(inotify_init1(IN_CLOEXEC)),
        memory(memfd_create("usorn-test", MFD_CLOEXEC));

    auto table = test::collectToolMetric("Handles");
    ASSERT_TRUE(table);
    std::map<std::string, std::string> counts;
    for (auto& row : test::rowsOf(*table)) counts[row["Key"]] = row["Value"];
    // file and pipe are expected to be present without this test opening any.
    for (const char* kind : {"event", "timer", "signal", "inotify", "memory file", "file", "pipe"})
        EXPECT_GE(std::atoll(counts[kind].c_str()), 1) << kind;
    ASSERT_TRUE(counts.count("Total descriptors"));
    long long sum = 0;
    for (auto& [key, value] : counts)
        if (key != "Total descriptors") sum += std::atoll(value.c_str());
    EXPECT_EQ(sum, std::atoll(counts["Total descriptors"].c_str()));
}

TEST(HandleTool, ListsTheDescriptorsOfOneProcess) {
    // The file name carries this process's id, so concurrent runs do not share one file.
    std::string path = (std::filesystem::temp_directory_path() / ("usorn-handle-" + std::to_string(getpid()))).string();
    std::ofstream(path) << "x";
    Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    Fd event(eventfd(0, EFD_CLOEXEC));
    ASSERT_GE(file.fd, 0);

    auto table = test::collectToolMetric("procHandles", std::to_string(getpid()));
    // Removed right after collecting, before any assertion can return early and leave the file
    // behind.
    std::filesystem::remove(path);
    ASSERT_TRUE(table);
    auto rows = test::rowsOf(*table);
    ASSERT_GE(rows.size(), 3u);
    // The first row is a line of 78 dashes, and the second names the process and its pid.
    EXPECT_EQ(rows[0]["Line"], std::string(78, '-'));
    EXPECT_NE(rows[1]["Line"].find(" pid: " + std::to_string(getpid())), std::string::npos) << rows[1]["Line"];
    // Descriptor lines start with the number, a colon, a blank and the kind. The file's line must
    // also contain its path.
    std::string fileLine = std::to_string(file.fd) + ": file";
    std::string eventLine = std::to_string(event.fd) + ": event";
    bool sawFile = false, sawEvent = false;
    for (auto& row : rows) {
        const std::string& line = row["Line"];
        if (line.rfind(fileLine, 0) == 0 && line.find(path) != std::string::npos) sawFile = true;
        if (line.rfind(eventLine, 0) == 0) sawEvent = true;
    }
    EXPECT_TRUE(sawFile);
    EXPECT_TRUE(sawEvent);
}

TEST(HandleTool, UnknownProcessFailsWithMessage) {
    pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);  // its id now names no process
    std::string pid = std::to_string(child);

    // Through the collector, a process that is gone gives no table. Run directly, the tool exits
    // with status 1 and prints a one-line message.
    EXPECT_FALSE(test::collectToolMetric("procHandles", pid));
    auto run = test::runProgram({joinPath(test::toolHome(), "handle.exe"), "-a", "-accepteula", pid});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "handle.exe: no process with id " + pid + "\n");
}

}  // namespace
}  // namespace usorn
