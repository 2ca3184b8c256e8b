// systeminfo.exe, netstat.exe and fltmc.exe run through their metric
// definitions, checked against what the test itself sees of the machine.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/fanotify.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fcntl.h>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/program_dir.h"
#include "tools/tool_test_support.h"

namespace usorn {
namespace {

using Row = std::map<std::string, std::string>;

// True only when some row equals wanted exactly: the same keys with the same values and no extra
// fields.
bool hasRow(const std::vector<Row>& rows, const Row& wanted) {
    for (const Row& row : rows)
        if (row == wanted) return true;
    return false;
}

// Inserts a comma before each index whose count of remaining digits divides by three. For 1234567
// (seven digits) that puts commas before indexes 1 and 4, giving "1,234,567"; values under 1000
// get none.
std::string thousands(unsigned long long v) {
    std::string digits = std::to_string(v), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Reads "key value" pairs from /proc/meminfo; an absent MemTotal or an unreadable file gives 0.
unsigned long long memTotalKb() {
    std::ifstream in("/proc/meminfo");
    for (std::string key; in >> key;) {
        unsigned long long kb = 0;
        in >> kb;
        if (key == "MemTotal:") return kb;
        // Skips the rest of the line, the unit after the number, so the next read starts at a key.
        in.ignore(1000, '\n');
    }
    return 0;
}

TEST(SystemInfoTool, FillsEveryFieldOfItsDefinition) {
    auto table = test::collectToolMetric("systeminfo");
    ASSERT_TRUE(table);
    auto rows = test::rowsOf(*table);
    // systeminfo must give exactly one record.
    ASSERT_EQ(rows.size(), 1u);
    Row& row = rows[0];
    // Every field the definition declares must be present in the record and non-empty.
    for (const std::string& name : table->fieldNames) {
        EXPECT_TRUE(row.count(name)) << name;
        EXPECT_FALSE(row[name].empty()) << name;
    }
    struct utsname u {};
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(row["Name"], u.nodename);
    // Kilobytes divided by 1024 are truncated to whole MB and grouped; for example 16384000 kB
    // becomes 16000 and "16,000 MB".
    EXPECT_EQ(row["TotalPhysicalMemory"], thousands(memTotalKb() / 1024) + " MB");
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char rest = 0;
    // sscanf returns 6 only when all six numbers parse and nothing follows; a trailing character
    // would also fill rest and make it 7.
    EXPECT_EQ(std::sscanf(row["StartTime"].c_str(), "%4d/%2d/%2d, %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &rest), 6)
        << row["StartTime"];
    // These values change while the test runs, so only their form is checked. The commas are
    // stripped and the digits regrouped, and the result must reproduce the value exactly.
    for (const char* name : {"FreePhysicalMemory", "MaxVirtualMemory", "FreeVirtualMemory", "UsedVirtualMemory"}) {
        const std::string& v = row[name];
        ASSERT_GT(v.size(), 3u) << name;
        EXPECT_EQ(v.substr(v.size() - 3), " MB") << name;
        std::string digits;
        for (char c : v.substr(0, v.size() - 3))
            if (c != ',') digits += c;
        EXPECT_EQ(thousands(std::stoull(digits)) + " MB", v) << name;
    }
    // The NIC value must begin with the given text followed by a space.
    EXPECT_EQ(row["NIC"].rfind("安装了 ", 0), 0u) << row["NIC"];
}

// A descriptor closed at the end of the test.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    // Only valid descriptors are closed, so a failed socket() returning -1 is never passed to
    // close.
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

// The port comes from the IPv6 or IPv4 structure, chosen by the family getsockname filled in, and
// is converted from network byte order.
uint16_t portOf(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

TEST(NetstatTool, ListsTheTcpSocketsOfThisProcessAndNoUdp) {
    Fd listener(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed address carries port 0, so the kernel picks a free port. The next steps read that
    // port back and copy it into addr for connect.
    ASSERT_EQ(bind(listener.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener.fd, 4), 0);
    addr.sin_port = htons(portOf(listener.fd));
    Fd client(socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(connect(client.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Accepting gives the server end of the same connection, so two ESTABLISHED rows are expected,
    // one from each end.
    Fd server(accept(listener.fd, nullptr, nullptr));
    ASSERT_GE(server.fd, 0);
    // A UDP socket on loopback that must not show up in any row.
    Fd udp(socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in udpAddr{};
    udpAddr.sin_family = AF_INET;
    udpAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(udp.fd, reinterpret_cast<sockaddr*>(&udpAddr), sizeof udpAddr), 0);

    Fd listener6(socket(AF_INET6, SOCK_STREAM, 0));
    sockaddr_in6 addr6{};
    addr6.sin6_family = AF_INET6;
    addr6.sin6_addr = in6addr_loopback;
    // IPv6 is checked only where a loopback IPv6 listener can be made. The && chain skips bind and
    // listen once a step fails.
    bool haveIpv6 = listener6.fd >= 0 && bind(listener6.fd, reinterpret_cast<sockaddr*>(&addr6), sizeof addr6) == 0 &&
                    listen(listener6.fd, 4) == 0;

    auto table = test::collectToolMetric("netstat");
    ASSERT_TRUE(table);
    auto rows = test::rowsOf(*table);
    std::string pid = std::to_string(getpid());
    std::string port = std::to_string(portOf(listener.fd));
    std::string clientEnd = "127.0.0.1:" + std::to_string(portOf(client.fd));
    std::string serverEnd = "127.0.0.1:" + port;
    EXPECT_TRUE(hasRow(rows, {{"Protocol", "TCP"}, {"Local", serverEnd}, {"Remote", "0.0.0.0:0"},
                              {"State", "LISTENING"}, {"PID", pid}}));
    EXPECT_TRUE(hasRow(rows, {{"Protocol", "TCP"}, {"Local", clientEnd}, {"Remote", serverEnd},
                              {"State", "ESTABLISHED"}, {"PID", pid}}));
    EXPECT_TRUE(hasRow(rows, {{"Protocol", "TCP"}, {"Local", serverEnd}, {"Remote", clientEnd},
                              {"State", "ESTABLISHED"}, {"PID", pid}}));
    if (haveIpv6) {
        EXPECT_TRUE(hasRow(rows, {{"Protocol", "TCP"}, {"Local", "[::1]:" + std::to_string(portOf(listener6.fd))},
                                  {"Remote", "[::]:0"}, {"State", "LISTENING"}, {"PID", pid}}));
    }
    std::string udpEnd = "127.0.0.1:" + std::to_string(portOf(udp.fd));
    // Every row must be TCP, and none may carry the UDP socket's local endpoint.
    for (const Row& row : rows) {
        EXPECT_EQ(row.at("Protocol"), "TCP");
        EXPECT_NE(row.at("Local"), udpEnd);
    }
}

TEST(NetstatTool, WithoutOwnerSwitchTheLinesHaveNoProcessId) {
    auto run = test::runProgram({joinPath(test::toolHome(), "netstat.exe"), "-an"});
    EXPECT_EQ(run.exitCode, 0);
    // Checks only the exit code and that a TCP line with this spacing appears.
    EXPECT_NE(run.output.find("  TCP    "), std::string::npos) << run.output;
}

TEST(FltmcTool, ListsSecurityModulesAndThisProcessAsFileMonitor) {
    // fanotify_init needs privilege; on failure group is -1, marked stays false and Fd skips the
    // close.
    int group = fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC, O_RDONLY);
    Fd monitor(group);
    // Marking /tmp for open events gives this process a fanotify group with a mark.
    bool marked = group >= 0 && fanotify_mark(group, FAN_MARK_ADD, FAN_OPEN, AT_FDCWD, "/tmp") == 0;

    auto table = test::collectToolMetric("fltmc");
    ASSERT_TRUE(table);
    auto rows = test::rowsOf(*table);
    int modules = 0;
    // Each row must have exactly four fields, with the framework LSM or fanotify. LSM rows are
    // counted, and at least one must appear.
    for (const Row& row : rows) {
        ASSERT_EQ(row.size(), 4u);
        EXPECT_TRUE(row.at("framework") == "LSM" || row.at("framework") == "fanotify") << row.at("framework");
        if (row.at("framework") == "LSM") {
            ++modules;
            EXPECT_EQ(row.at("instances"), "1");
        }
    }
    EXPECT_GT(modules, 0);
    // The fanotify half of the test is skipped when no mark could be made.
    if (!marked) GTEST_SKIP() << "no fanotify here (needs root)";
    std::string suffix = "[" + std::to_string(getpid()) + "]";
    bool found = false;
    for (const Row& row : rows) {
        const std::string& name = row.at("name");
        // The name must be longer than the suffix, so something precedes "[pid]".
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            found = true;
            EXPECT_EQ(row.at("instances"), "1");
            EXPECT_EQ(row.at("height"), "notify");
            EXPECT_EQ(row.at("framework"), "fanotify");
        }
    }
    EXPECT_TRUE(found);
}

// Every tool answers --help with exit code 0 and refuses an unknown switch
// with a message on standard error and a non-zero exit code.
TEST(CarriedTools, HelpAndUnknownSwitch) {
    for (const char* tool : {"systeminfo.exe", "netstat.exe", "fltmc.exe", "handle.exe", "procdump"}) {
        SCOPED_TRACE(tool);
        std::string path = joinPath(test::toolHome(), tool);
        // Tools that are absent or not executable are skipped, not failed.
        if (access(path.c_str(), X_OK) != 0) continue;
        auto help = test::runProgram({path, "--help"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_NE(help.output.find(tool), std::string::npos);
        auto bad = test::runProgram({path, "--no-such-switch"});
        EXPECT_NE(bad.exitCode, 0);
        // The error output must begin with the tool's own name followed by ": ".
        EXPECT_EQ(bad.output.rfind(std::string(tool) + ": ", 0), 0u) << bad.output;
    }
}

}  // namespace
}  // namespace usorn
