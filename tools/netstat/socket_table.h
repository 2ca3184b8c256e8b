#pragma once
// The TCP and UDP sockets of this network namespace, from /proc/net, with
// the process that holds each one, from the descriptors of /proc/PID/fd.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace usorn::tools {

enum class Protocol { Tcp, Udp };

struct SocketEntry {
    Protocol protocol = Protocol::Tcp;
    int family = 0;  // AF_INET or AF_INET6
    std::array<uint8_t, 16> localAddress{};
    std::array<uint8_t, 16> remoteAddress{};
    uint16_t localPort = 0;
    uint16_t remotePort = 0;
    int state = 0;  // kernel TCP state number
    uint64_t inode = 0;
    int pid = 0;  // 0 when no readable process holds it
};

// Asks the kernel for the sockets of one protocol and family over a
// sock_diag netlink socket (the fast way) and appends them. False when the
// kernel does not answer; /proc/net then serves.
bool querySockets(Protocol protocol, int family, std::vector<SocketEntry>& out);

// Reads one /proc/net table ("tcp", "tcp6", "udp", "udp6") and appends its
// sockets. False when the table cannot be read.
bool readSocketTable(const char* name, Protocol protocol, int family, std::vector<SocketEntry>& out);

// Parses the text of such a table (header line first).
void parseSocketTable(std::string_view text, Protocol protocol, int family, std::vector<SocketEntry>& out);

// Fills the pid of every socket with an inode from the open descriptors of
// all processes. Returns the number of processes whose descriptors could not
// be read for lack of rights.
int resolveSocketOwners(std::vector<SocketEntry>& sockets);

// "127.0.0.1:5432", "[::1]:5432".
std::string endpointText(int family, const std::array<uint8_t, 16>& address, uint16_t port);

// The state as the Windows tool names it: "LISTENING", "ESTABLISHED", ...
const char* tcpStateName(int state);

}  // namespace usorn::tools
