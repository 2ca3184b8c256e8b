// usorn check and usorn show, run as the program itself.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include <cstdio>
#include <cstdlib>

#include "engine/inspection_file.h"
#include "temp_dir.h"

namespace usorn {
namespace {

using test::readFile;
using test::TempDir;

// Holds what one run printed on standard output; exitCode stays -1 when the pipe cannot be opened
// or the program did not exit normally.
struct CommandRun {
    int exitCode = -1;
    std::string out;
};

// Runs usorn with the arguments in dir (also its program directory).
CommandRun usorn(const TempDir& dir, const std::string& args) {
    // The working directory and USORN_HOME both point at the temporary directory, so anything the
    // program saves lands there; standard error is discarded, so out holds standard output only.
    std::string command = "cd '" + dir.path() + "' && USORN_HOME='" + dir.path() + "' '" + USORN_BINARY + "' " + args +
                          " 2>/dev/null";
    CommandRun run;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
    int status = ::pclose(pipe);
    // A run ended by a signal reports -1 rather than a status.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(CheckCommand, QuickCheckPrintsProgressAndSavesWhereAsked) {
    TempDir dir;
    CommandRun run = usorn(dir, "check --quick --out quick.cis");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // rfind with position 0 only matches at the start, so this checks that the output begins with
    // the first progress line.
    EXPECT_EQ(run.out.rfind("初始化采集器...\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("系统监测完成\nquick.cis\n"), std::string::npos) << run.out;
    // No carriage return means progress is printed line by line, never redrawn in place.
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    CheckData data;
    LogResults logs;
    EXPECT_EQ(readInspectionFile(dir.file("quick.cis"), data, logs), InspectionStatus::Ok);
}

TEST(CheckCommand, ShowPrintsTablesAndLogGroupsAndRefusesBadFiles) {
    TempDir dir;
    std::string fixture = std::string(USORN_TEST_SOURCE_DIR) + "/engine/fixtures/small.cis";
    CommandRun all = usorn(dir, "show '" + fixture + "'");
    EXPECT_EQ(all.exitCode, 0);
    // ID is padded to six characters and each further column is a comma followed by its text
    // padded to twelve.
    EXPECT_NE(all.out.find("[disk]\nID    ,Name        ,Size        \n0000  ,C:          ,100         \n"),
              std::string::npos)
        << all.out;
    EXPECT_NE(all.out.find("[systeminfo]\nName:\t主机1\n"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("[log IISLog] entries 1, groups 1\n"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find(" /a -:ERR:404"), std::string::npos) << all.out;

    CommandRun one = usorn(dir, "show '" + fixture + "' --table systeminfo");
    // With --table only that table is printed, ended by a blank line; an unknown table name or an
    // unreadable file exits with 1.
    EXPECT_EQ(one.out, "[systeminfo]\nName:\t主机1\n\n");
    EXPECT_EQ(usorn(dir, "show '" + fixture + "' --table nothing").exitCode, 1);
    test::writeFile(dir.file("bad.cis"), "QZMA1.0.1");
    EXPECT_EQ(usorn(dir, "show bad.cis").exitCode, 1);
}

// fork and execl are used instead of popen so the test knows the child's pid, can signal it and
// can read its output as it arrives.
TEST(CheckCommand, CtrlCCancelsTheRunAndSavesNothing) {
    TempDir dir;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // Exiting with _exit in the child skips the exit handlers of the copied test process; 127
        // marks a failed chdir or exec.
        if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
        ::setenv("USORN_HOME", dir.path().c_str(), 1);
        ::execl(USORN_BINARY, USORN_BINARY, "check", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buf[4096];
    bool interrupted = false;
    for (;;) {
        // The parent closed its write end, so read returns 0 once the child and its copies of the
        // pipe are gone.
        ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
        // Cancel as soon as the run has started, as the dialog's button would.
        if (!interrupted && out.find('\n') != std::string::npos) {
            ::kill(child, SIGINT);
            interrupted = true;
        }
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    // 130 is 128 plus the number of SIGINT, the usual exit code for an interrupted command.
    EXPECT_EQ(WEXITSTATUS(status), 130) << out;
    EXPECT_GE(out.size(), std::string("检查系统被取消。\n").size());
    EXPECT_EQ(out.substr(out.size() - std::string("检查系统被取消。\n").size()), "检查系统被取消。\n") << out;
    // A cancelled run must leave no .cis file in the directory.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().extension(), ".cis") << entry.path();
}

}  // namespace
}  // namespace usorn
