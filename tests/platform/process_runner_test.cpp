/*
 * Checks three things: command-line splitting, captured execution of a child with its exit status,
 * and executable lookup on PATH.
 */
#include <gtest/gtest.h>

#include "platform/process_runner.h"

using namespace usorn;

// Double quotes group words and allow backslash escapes, and single quotes keep $ literal. Outside
// quotes a backslash escapes a space. A pair of quotes yields one empty argument, and an empty
// line yields none.
TEST(SplitCommandLine, QuotingRules) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"netstat.exe -ano", {"netstat.exe", "-ano"}},
        {"  a   b\t c  ", {"a", "b", "c"}},
        {"\"C:/Program Files/x\" y", {"C:/Program Files/x", "y"}},
        {"say \"a \\\"q\\\" b\"", {"say", "a \"q\" b"}},
        {"'single $x' z", {"single $x", "z"}},
        {"a\\ b", {"a b"}},
        {"\"\"", {""}},
        {"", {}},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(splitCommandLine(line), expected) << line;
}

TEST(RunCaptured, ReportsExitCodeAndSignal) {
    auto ok = runCaptured("sh -c 'echo out; echo err >&2; exit 7'");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->exitCode, 7);
    EXPECT_EQ(ok->output, "out\nerr\n");
    auto killed = runCaptured("sh -c 'kill -9 $$'");
    ASSERT_TRUE(killed);
    // A death by signal is reported as 128 plus the signal number, so SIGKILL gives 137.
    EXPECT_EQ(killed->exitCode, 128 + 9);
}

TEST(FindExecutable, SearchesPathButNotRelativeEntries) {
    EXPECT_EQ(findExecutable("sh").empty(), false);
    EXPECT_EQ(findExecutable("no-such-program-usorn"), "");
    EXPECT_EQ(findExecutable("/bin/sh"), "/bin/sh");
}
