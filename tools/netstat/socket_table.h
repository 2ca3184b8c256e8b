#pragma once
// The TCP and UDP sockets of this network namespace, from /proc/net, with
// the process that holds each one, from the descriptors of /proc/PID/fd.
#include <array>
#include <cstdint>
#include <string>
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

// Reads one /proc/net table ("tcp", "tcp6", "udp", "udp6") and appends its
// sockets. False when the table cannot be read.
bool readSocketTable(const char* name, Protocol protocol, int family, std::vector<SocketEntry>& out);

// Fills the pid of every socket with an inode from the open descriptors of
// all processes. Returns the number of processes whose descriptors could not
// be read for lack of rights.
int resolveSocketOwners(std::vector<SocketEntry>& sockets);

// "127.0.0.1:5432", "[::1]:5432".
std::string endpointText(int family, const std::array<uint8_t, 16>& address, uint16_t port);

// The state as the Windows tool names it: "LISTENING", "ESTABLISHED", ...
const char* tcpStateName(int state);

}  // namespace usorn::tools
