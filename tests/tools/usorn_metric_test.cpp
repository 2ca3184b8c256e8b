// The carried tools through the program itself: "usorn metric ID" with the
// catalogue's definitions, the tools written next to it at start.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/tool_test_support.h"

namespace usorn {
namespace {

// Runs the program as "metric ID", adding "--target TARGET" only when a target is given, and
// returns what test::runProgram reports.
test::ProgramRun usornMetric(const std::string& id, const std::string& target = "") {
    test::toolHome();  // USORN_HOME of this test program, inherited
    std::vector<std::string> argv = {USORN_BINARY, "metric", id};
    if (!target.empty()) {
        argv.push_back("--target");
        argv.push_back(target);
    }
    return test::runProgram(argv);
}

// Rows of a multi-row table as printed: "KEY   ,value ,value".
std::vector<std::vector<std::string>> printedRows(const std::string& output) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(output);
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::istringstream cellsIn(line);
        // Splits on commas and trims trailing blanks only, so "ID  ,TCP   ,x" gives {"ID", "TCP",
        // "x"}; leading blanks stay, and a cell of blanks becomes empty.
        for (std::string cell; std::getline(cellsIn, cell, ',');) {
            size_t end = cell.find_last_not_of(' ');
            cells.push_back(end == std::string::npos ? "" : cell.substr(0, end + 1));
        }
        rows.push_back(cells);
    }
    return rows;
}

TEST(UsornMetric, EveryToolMetricRunsThroughTheProgram) {
    struct Case {
        const char* id;
        const char* expected;  // a text the printed table holds
    };
    const Case cases[] = {
        {"systeminfo", "NIC:\t安装了 "},
        {"netstat", "ID    ,Protocol    ,Local"},
        {"fltmc", ",LSM"},
        {"Handles", ",Total descriptors,"},
    };
    for (const Case& c : cases) {
        // Labels any failure inside the loop with the metric id being checked.
        SCOPED_TRACE(c.id);
        test::ProgramRun run = usornMetric(c.id);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
    }
    // The Name line must equal the kernel node name as a whole line, hence the line ends on both
    // sides.
    struct utsname u {};
    ASSERT_EQ(uname(&u), 0);
    EXPECT_NE(usornMetric("systeminfo").output.find(std::string("\nName:\t") + u.nodename + "\n"), std::string::npos);
}

TEST(UsornMetric, NetstatShowsTheListeningSocketOfThisProcess) {
    // The zeroed address leaves port 0, so the kernel picks a free port; getsockname then reads it
    // back for the expected local address.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    // Expected cells after the first column: protocol, local address, remote address, state and
    // owning pid.
    std::vector<std::string> wanted = {"TCP", "127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), "0.0.0.0:0",
                                       "LISTENING", std::to_string(getpid())};

    test::ProgramRun run = usornMetric("netstat");
    // The listener is closed only after the run, so it is still listening while netstat reads the
    // sockets.
    close(listener);
    ASSERT_EQ(run.exitCode, 0);
    bool found = false;
    for (const auto& row : printedRows(run.output))
        if (row.size() == 6 && std::vector<std::string>(row.begin() + 1, row.end()) == wanted) found = true;
    EXPECT_TRUE(found) << run.output;
}

TEST(UsornMetric, ProcHandlesListsTheDescriptorsOfThisProcess) {
    std::string path =
        (std::filesystem::temp_directory_path() / ("usorn-metric-" + std::to_string(getpid()))).string();
    // The open stream gives this process a descriptor whose link is the path, which the listing
    // must then show.
    std::ofstream keep(path);
    test::ProgramRun run = usornMetric("procHandles", std::to_string(getpid()));
    keep.close();
    std::filesystem::remove(path);
    ASSERT_EQ(run.exitCode, 0);
    // The blanks around the pid keep it from matching inside a longer number.
    EXPECT_NE(run.output.find(" pid: " + std::to_string(getpid()) + " "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(path), std::string::npos) << run.output;
}

}  // namespace
}  // namespace usorn
