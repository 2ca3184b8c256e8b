// Parts of the tools checked on fixed input: the /proc/net socket tables
// (kernel hex addresses) and the naming of descriptor kinds.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include "tools/handle/descriptor_kind.h"
#include "tools/netstat/socket_table.h"

namespace usorn::tools {
namespace {

// Rows follow a header line, and the "garbage" line is dropped, so two IPv4 and two IPv6 rows give
// four entries in input order. In "0100007F:1F90" the address is a 32-bit word printed in
// little-endian byte order, and the port 0x1F90 is 8080. State 0A (10) is LISTENING.
TEST(SocketTable, ParsesKernelHexAddressesOfBothFamilies) {
    const char* tcp4 =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 12345 1 0\n"
        "   1: 0100007F:D431 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 678 1 0\n"
        "   2: garbage\n";
    const char* tcp6 =
        "  sl  local_address                         remote_address                        st tx_queue ...\n"
        "   0: 00000000000000000000000001000000:0016 00000000000000000000000000000000:0000 0A "
        "00000000:00000000 00:00000000 00000000     0        0 999 1 0\n"
        "   1: 0000000000000000FFFF00000100007F:0050 0000000000000000FFFF00000200007F:C000 06 "
        "00000000:00000000 00:00000000 00000000     0        0 0 1 0\n";
    std::vector<SocketEntry> sockets;
    // parseSocketTable appends to the vector, so both calls collect into one list.
    parseSocketTable(tcp4, Protocol::Tcp, AF_INET, sockets);
    parseSocketTable(tcp6, Protocol::Tcp, AF_INET6, sockets);
    ASSERT_EQ(sockets.size(), 4u);

    struct Expected {
        const char* local;
        const char* remote;
        const char* state;
        uint64_t inode;
    };
    const Expected expected[] = {
        {"127.0.0.1:8080", "0.0.0.0:0", "LISTENING", 12345},
        {"127.0.0.1:54321", "127.0.0.1:8080", "ESTABLISHED", 678},
        {"[::1]:22", "[::]:0", "LISTENING", 999},
        {"[::ffff:127.0.0.1]:80", "[::ffff:127.0.0.2]:49152", "TIME_WAIT", 0},
    };
    for (size_t i = 0; i < sockets.size(); ++i) {
        SCOPED_TRACE(i);
        const SocketEntry& s = sockets[i];
        EXPECT_EQ(endpointText(s.family, s.localAddress, s.localPort), expected[i].local);
        EXPECT_EQ(endpointText(s.family, s.remoteAddress, s.remotePort), expected[i].remote);
        EXPECT_STREQ(tcpStateName(s.state), expected[i].state);
        EXPECT_EQ(s.inode, expected[i].inode);
    }
}

TEST(SocketTable, StatesAreNamedAsTheWindowsToolNamesThem) {
    // States 3 and 12 share the name SYN_RECEIVED, and a number outside the list, such as 42,
    // gives UNKNOWN.
    const std::pair<int, const char*> cases[] = {
        {1, "ESTABLISHED"}, {2, "SYN_SENT"},  {3, "SYN_RECEIVED"}, {4, "FIN_WAIT_1"}, {5, "FIN_WAIT_2"},
        {6, "TIME_WAIT"},   {7, "CLOSED"},    {8, "CLOSE_WAIT"},   {9, "LAST_ACK"},   {10, "LISTENING"},
        {11, "CLOSING"},    {12, "SYN_RECEIVED"}, {42, "UNKNOWN"},
    };
    for (const auto& [state, name] : cases) EXPECT_STREQ(tcpStateName(state), name) << state;
}

TEST(DescriptorKind, NamesFromLinkTextAndFileType) {
    struct Case {
        const char* target;
        unsigned mode;
        const char* kind;
    };
    // A mode of 0 leaves the link text alone to decide the kind, while plain paths are named by
    // the S_IF file type. As "[odd:name]" shows, an unknown anon_inode name loses its brackets and
    // its colon becomes a space.
    const Case cases[] = {
        {"socket:[123]", 0, "socket"},
        {"pipe:[45]", 0, "pipe"},
        {"anon_inode:[eventfd]", 0, "event"},
        {"anon_inode:[timerfd]", 0, "timer"},
        {"anon_inode:[signalfd]", 0, "signal"},
        {"anon_inode:inotify", 0, "inotify"},
        {"anon_inode:[fanotify]", 0, "fanotify"},
        {"anon_inode:[eventpoll]", 0, "epoll"},
        {"anon_inode:[pidfd]", 0, "process"},
        {"anon_inode:bpf-map", 0, "bpf"},
        {"anon_inode:[odd:name]", 0, "odd name"},
        {"/memfd:cache (deleted)", 0, "memory file"},
        {"/var/log/syslog", S_IFREG, "file"},
        {"/var/log", S_IFDIR, "directory"},
        {"/dev/null", S_IFCHR, "device"},
        {"/dev/sda", S_IFBLK, "device"},
        {"/run/fifo", S_IFIFO, "pipe"},
        {"/gone (deleted)", 0, "file"},
        {"net:[4026531840]", 0, "namespace"},
        {"something", 0, "other"},
    };
    for (const Case& c : cases) EXPECT_EQ(descriptorKind(c.target, c.mode), c.kind) << c.target;
    // Only a plain path needs its file type looked up; memfd and pseudo-file link texts are named
    // from the text.
    EXPECT_TRUE(needsFileType("/var/log"));
    EXPECT_FALSE(needsFileType("/memfd:x"));
    EXPECT_FALSE(needsFileType("socket:[1]"));
}

}  // namespace
}  // namespace usorn::tools
