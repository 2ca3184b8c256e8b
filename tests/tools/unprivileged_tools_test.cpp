// Without root the tools say what they could not read: the ones that
// answer about one process fail with a message, the ones that survey all
// processes report what they could read and note the rest.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process_runner.h"
#include "platform/program_dir.h"
#include "tools/tool_test_support.h"

namespace usorn {
namespace {

constexpr const char* kNobody = "65534";

// setpriv sets the real and effective user and group ids to kNobody and clears supplementary
// groups before running argv.
test::ProgramRun runAsNobody(std::vector<std::string> argv) {
    std::vector<std::string> full = {"setpriv", std::string("--reuid=") + kNobody, std::string("--regid=") + kNobody,
                                     "--clear-groups", "--"};
    full.insert(full.end(), argv.begin(), argv.end());
    return test::runProgram(full);
}

TEST(UnprivilegedTools, SayWhatTheyCouldNotRead) {
    // Switching users needs root, and setpriv must be on the search path.
    if (geteuid() != 0 || findExecutable("setpriv").empty()) GTEST_SKIP() << "needs root and setpriv";
    const std::string& home = test::toolHome();
    // mkdtemp creates the directory as 0700; 0755 lets the unprivileged user reach the tools
    // inside.
    ASSERT_EQ(chmod(home.c_str(), 0755), 0);
    auto tool = [&](const char* name) { return joinPath(home, name); };

    struct Case {
        std::vector<std::string> argv;
        int exitCode;
        std::string message;
    };
    // Failing tools must print exactly the given message. Survey tools exit 0, and their output
    // need only contain the note.
    const Case cases[] = {
        {{tool("handle.exe"), "-a", "-accepteula", "1"},
         1,
         "handle.exe: the descriptors of process 1 are not readable without root\n"},
        {{tool("procdump"), "-ma", "-accepteula", "1", "/tmp"},
         1,
         "procdump: not permitted to trace process 1 (needs root, or the same user with ptrace allowed)\n"},
        {{tool("handle.exe"), "-s", "-accepteula"}, 0, " not readable without root, "},
        {{tool("netstat.exe"), "-ano"}, 0, " processes are not readable without root; their sockets show process id 0\n"},
        {{tool("fltmc.exe")}, 0, " processes are not readable without root; their fanotify groups are not listed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.front());
        test::ProgramRun run = runAsNobody(c.argv);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        if (c.exitCode != 0) {
            EXPECT_EQ(run.output, c.message);
        } else {
            EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        }
    }
}

}  // namespace
}  // namespace usorn
