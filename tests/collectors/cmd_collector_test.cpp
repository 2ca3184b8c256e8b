/*
 * Tests CmdCollector by writing small shell scripts into a fresh temporary directory and declaring
 * cmd metrics around them in inline XML. Each case runs the collector and checks the table's
 * records, or the text runCommand captured, against what the script printed or how it exited.
 * define clears and reloads the definitions on each call and returns the first one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "collectors/cmd_collector.h"
#include "engine/metric_def.h"

using namespace usorn;

namespace {

class CmdCollectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/usorn-cmd-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so tmpl then holds the created directory's path.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string script(const std::string& name, const std::string& body) {
        std::string path = dir + "/" + name;
        // The temporary stream closes at the end of this statement, which flushes the script
        // before chmod and before any run.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
        return path;
    }

    const MetricDef& define(const std::string& xml) {
        defs.clear();
        EXPECT_TRUE(loadMetricDefs("<metrics>" + xml + "</metrics>", defs));
        return *defs.begin()->second;
    }

    std::string dir;
    MetricDefs defs;
    CmdCollector collector;
};

}  // namespace

TEST_F(CmdCollectorTest, ExitCodeOneRejectedUnlessTheParserAcceptsAnyExitCode) {
    std::string s = script("fail.sh", "echo 'k: v'; exit 1");
    const MetricDef& checked =
        define("<m id='a' type='cmd' isCollect='0'><script>" + s + "</script><parser>KeyValue</parser><fields><f name='K' script='k:'/></fields></m>");
    // By default a nonzero exit makes collect return null, even though the script printed a valid
    // line.
    EXPECT_EQ(collector.collect(checked), nullptr);

    const MetricDef& unchecked = define("<m id='a' type='cmd' isCollect='0'><script>" + s +
                                        "</script><parser exitCode='NonZero'>KeyValue</parser><fields><f name='K' script='k:'/></fields></m>");
    auto table = collector.collect(unchecked);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->findRecord("0")->valueOf("K"), "v");
}

TEST_F(CmdCollectorTest, ReadsSeveralMebibytesWhileTheCommandRuns) {
    // About 8 MB on standard output and a last line on standard error, both captured.
    std::string s = script("big.sh", "yes 123456789 | head -n 800000; echo tail >&2");
    const MetricDef& def = define("<m id='big' type='cmd'><script>" + s + "</script><fields><f name='Line'/></fields></m>");
    auto table = collector.collect(def);
    ASSERT_NE(table, nullptr);
    // The 800000 output lines plus the standard error line make 800001 records, with the standard
    // error line last.
    ASSERT_EQ(table->records.size(), 800001u);
    EXPECT_EQ(table->findRecord(recordKey(799999))->valueOf("Line"), "123456789");
    EXPECT_EQ(table->findRecord(recordKey(800000))->valueOf("Line"), "tail");
}

TEST_F(CmdCollectorTest, TargetIsOneArgumentAndNeverRunsAsACommand) {
    std::string marker = dir + "/planted";
    std::string s = script("args.sh", "for a in \"$@\"; do echo \"arg:$a\"; done");
    const MetricDef& def = define("<m id='a' type='cmd'><script>" + s + " -a -accepteula</script><fields><f name='Line'/></fields></m>");
    // The target holds a shell separator; it must reach the script as one argument, and the marker
    // file must never appear.
    auto table = collector.collectFor(def, std::string("1234; touch " + marker));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->records.size(), 3u);
    EXPECT_EQ(table->findRecord("0000")->valueOf("Line"), "arg:-a");
    EXPECT_EQ(table->findRecord("0002")->valueOf("Line"), "arg:1234; touch " + marker);
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
}

TEST_F(CmdCollectorTest, CommandThatCannotStartGivesNoneAndLeavesNoChild) {
    const MetricDef& def = define("<m id='a' type='cmd'><script>" + dir + "/missing.exe -x</script><fields><f name='Line'/></fields></m>");
    EXPECT_EQ(collector.collect(def), nullptr);
    std::ostringstream out;
    EXPECT_FALSE(CmdCollector::runCommand(dir + "/missing.exe", out));
    EXPECT_FALSE(CmdCollector::runCommand("", out));
    errno = 0;
    // waitpid failing with ECHILD shows that no child process remains after the failed starts.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(CmdCollectorTest, CommandWithoutOutputGivesAnEmptyTable) {
    std::string s = script("quiet.sh", "exit 0");
    const MetricDef& def = define("<m id='q' type='cmd'><script>" + s + "</script><parser skip='4'>Table</parser><fields><f name='A'/></fields></m>");
    auto table = collector.collect(def);
    ASSERT_NE(table, nullptr);
    // With skip='4' and no output, the result is still a table, only without records.
    EXPECT_TRUE(table->records.empty());
    EXPECT_EQ(table->id, "q");
}

TEST_F(CmdCollectorTest, RunCommandWritesEveryPieceWithALineEnd) {
    std::string s = script("svc.sh", "printf 'one\\r\\ntwo'; exit 3");
    std::ostringstream out;
    EXPECT_TRUE(CmdCollector::runCommand(s, out));
    // CR and LF each end a piece and the unterminated last piece gets its own line end, so the
    // output becomes 'one', an empty line and 'two'; exit 3 still counts as a run.
    EXPECT_EQ(out.str(), "one\n\ntwo\n");
}

TEST_F(CmdCollectorTest, CurrentDirectoryIsNeverSearched) {
    std::string planted = script("planted-tool", "echo ran");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    // The script exists only in the working directory, so a bare name must not resolve to it.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    const MetricDef& def = define("<m id='p' type='cmd'><script>planted-tool</script><fields><f name='Line'/></fields></m>");
    auto table = collector.collect(def);
    // Restores the directory before the check, so a failure cannot leave later tests in the
    // temporary directory.
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(table, nullptr);
}

TEST(SettingNumber, ReadsALeadingSignedDecimal) {
    const std::pair<const char*, int32_t> cases[] = {
        {"10", 10}, {"  300ms", 300}, {"-7", -7}, {"", 0}, {"abc", 0}, {"\t+5", 5}, {"99999999999", 2147483647},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(settingNumber(std::string(text)), expected) << text;
}
