/*
 * Collects the machine's TCP and UDP sockets into SocketEntry records and finds the process
 * holding each one. querySockets asks the kernel through a sock_diag netlink dump, and
 * readSocketTable/parseSocketTable parse the /proc/net text tables; both append to the caller's
 * vector and store addresses as raw network-order bytes. resolveSocketOwners then matches each
 * entry's inode against the "socket:[N]" descriptor targets found by a per-worker process scan and
 * fills pid. endpointText and tcpStateName turn the stored values into display text.
 */
#include "tools/netstat/socket_table.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "tools/common/proc_scan.h"
#include "tools/common/tool_common.h"

namespace usorn::tools {

namespace {

// Returns -1 for any non-hex character, which ends readHex.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads hex digits from text at p; false when there are none.
bool readHex(std::string_view text, size_t& p, uint64_t& value, size_t maxDigits = 16) {
    value = 0;
    size_t start = p;
    // The digit cap keeps one field from running into the next. With maxDigits 8, "0100007F:0277"
    // yields 0x0100007F and stops at ':'.
    while (p < text.size() && p - start < maxDigits) {
        int h = hexValue(text[p]);
        if (h < 0) break;
        // Each digit shifts the earlier ones up, so the first digit ends up most significant:
        // "0277" gives 0x277, which is 631.
        value = value << 4 | static_cast<uint64_t>(h);
        ++p;
    }
    return p > start;
}

void skipBlanks(std::string_view text, size_t& p) {
    while (p < text.size() && text[p] == ' ') ++p;
}

void skipWord(std::string_view text, size_t& p) {
    while (p < text.size() && text[p] != ' ') ++p;
}

// "0100007F:0277": the address as the kernel prints its 32-bit words (raw
// network-order memory shown as host integers), then the port.
bool readEndpoint(std::string_view text, size_t& p, int family, std::array<uint8_t, 16>& address, uint16_t& port) {
    // IPv4 is one 32-bit word, IPv6 four; the rest of the 16-byte array keeps whatever the entry
    // held (zero in a new entry).
    int words = family == AF_INET ? 1 : 4;
    for (int w = 0; w < words; ++w) {
        uint64_t v = 0;
        if (!readHex(text, p, v, 8)) return false;
        auto word = static_cast<uint32_t>(v);
        // Copying the host integer's memory restores the kernel's byte order. On a little-endian
        // machine 0x0100007F becomes the bytes 7F 00 00 01, that is 127.0.0.1.
        std::memcpy(address.data() + 4 * w, &word, 4);
    }
    if (p >= text.size() || text[p] != ':') return false;
    ++p;
    uint64_t v = 0;
    if (!readHex(text, p, v, 4)) return false;
    // The port is printed as a plain number, so no byte swap is needed: 0x0277 is port 631.
    port = static_cast<uint16_t>(v);
    return true;
}

// Fails only when an endpoint or the state cannot be read. A missing inode still succeeds, with
// inode 0.
bool parseLine(std::string_view line, SocketEntry& entry) {
    // "  sl  local rem st tx:rx tr:when retrnsmt uid timeout inode ..."
    size_t p = 0;
    skipBlanks(line, p);
    // The slot number field.
    skipWord(line, p);  // "0:"
    skipBlanks(line, p);
    if (!readEndpoint(line, p, entry.family, entry.localAddress, entry.localPort)) return false;
    skipBlanks(line, p);
    if (!readEndpoint(line, p, entry.family, entry.remoteAddress, entry.remotePort)) return false;
    skipBlanks(line, p);
    uint64_t state = 0;
    // Two hex digits, e.g. "0A" gives 10.
    if (!readHex(line, p, state, 2)) return false;
    entry.state = static_cast<int>(state);
    for (int k = 0; k < 5; ++k) {  // tx:rx, tr:when, retrnsmt, uid, timeout
        skipBlanks(line, p);
        skipWord(line, p);
    }
    skipBlanks(line, p);
    uint64_t inode = 0;
    while (p < line.size() && line[p] >= '0' && line[p] <= '9') inode = inode * 10 + static_cast<uint64_t>(line[p++] - '0');
    entry.inode = inode;
    return true;
}

}  // namespace

// Sends one dump request and appends one entry per reply message until NLMSG_DONE. An error reply,
// a failed recv or end of data removes every entry this call appended, so the /proc/net fallback
// does not duplicate them.
bool querySockets(Protocol protocol, int family, std::vector<SocketEntry>& out) {
    int nl = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) return false;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = static_cast<uint8_t>(family);
    message.request.sdiag_protocol = protocol == Protocol::Tcp ? IPPROTO_TCP : IPPROTO_UDP;
    // Every state bit is set, so listening and closing sockets come too; main filters afterwards.
    message.request.idiag_states = ~0u;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(nl, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        close(nl);
        return false;
    }
    size_t first = out.size();
    // One recv can hold many messages. NLMSG_OK and NLMSG_NEXT walk them while left counts down
    // the unread bytes.
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = recv(nl, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        auto* header = reinterpret_cast<nlmsghdr*>(buffer.data());
        int left = static_cast<int>(n);
        for (; NLMSG_OK(header, left); header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_type == NLMSG_DONE) {
                close(nl);
                return true;
            }
            if (header->nlmsg_type == NLMSG_ERROR) {
                out.resize(first);
                close(nl);
                return false;
            }
            auto* diag = static_cast<inet_diag_msg*>(NLMSG_DATA(header));
            SocketEntry entry;
            entry.protocol = protocol;
            entry.family = diag->idiag_family;
            // An IPv4 address fills only the first 4 bytes, the same layout the /proc path
            // produces.
            size_t bytes = diag->idiag_family == AF_INET ? 4 : 16;
            std::memcpy(entry.localAddress.data(), diag->id.idiag_src, bytes);
            std::memcpy(entry.remoteAddress.data(), diag->id.idiag_dst, bytes);
            // Netlink gives ports in network order, unlike the /proc tables.
            entry.localPort = ntohs(diag->id.idiag_sport);
            entry.remotePort = ntohs(diag->id.idiag_dport);
            entry.state = diag->idiag_state;
            entry.inode = diag->idiag_inode;
            out.push_back(entry);
        }
    }
    // Reached when data ended without NLMSG_DONE.
    out.resize(first);
    close(nl);
    return false;
}

bool readSocketTable(const char* name, Protocol protocol, int family, std::vector<SocketEntry>& out) {
    std::optional<std::string> content = readFile(std::string("/proc/net/") + name);
    if (!content) return false;
    parseSocketTable(*content, protocol, family, out);
    return true;
}

void parseSocketTable(std::string_view text, Protocol protocol, int family, std::vector<SocketEntry>& out) {
    // The search starts at the end of the header line, so text with no newline yields no entries.
    size_t end = text.find('\n');  // header line
    while (end != std::string_view::npos) {
        size_t begin = end + 1;
        end = text.find('\n', begin);
        // A last line without a trailing newline runs to the end of the text.
        std::string_view line = text.substr(begin, end == std::string_view::npos ? end : end - begin);
        // The empty piece after a final newline lands here.
        if (line.empty()) continue;
        SocketEntry entry;
        entry.protocol = protocol;
        entry.family = family;
        if (parseLine(line, entry)) out.push_back(entry);
    }
}

// Sockets whose inode is 0 are left out, and if none remain the process scan is skipped and 0 is
// returned. Several entries with one inode share one index list.
int resolveSocketOwners(std::vector<SocketEntry>& sockets) {
    std::unordered_map<uint64_t, std::vector<size_t>> byInode;
    byInode.reserve(sockets.size() * 2);
    for (size_t i = 0; i < sockets.size(); ++i) {
        if (sockets[i].inode != 0) byInode[sockets[i].inode].push_back(i);
    }
    if (byInode.empty()) return 0;
    std::vector<int> pids = listProcesses();
    // found and denied get one slot per worker. Each callback writes only to the slot of the
    // worker index it receives; the slots are merged after the scan.
    unsigned workers = scanWorkers(pids.size());
    struct Found {
        // Points into byInode, which is only searched during the scan, so the pointer stays valid.
        const std::vector<size_t>* sockets;
        int pid;
    };
    std::vector<std::vector<Found>> found(workers);
    std::vector<int> denied(workers, 0);
    constexpr std::string_view kSocket = "socket:[";
    scanProcesses(pids, workers, [&](unsigned worker, int pid, ScanStatus status, DescriptorReader& reader) {
        // Only Denied is counted; other non-Ok statuses are skipped silently.
        if (status == ScanStatus::Denied) ++denied[worker];
        if (status != ScanStatus::Ok) return;
        while (reader.next()) {
            std::string_view target = reader.target();
            // For "socket:[4711]" the digits are read up to ']', giving 4711; other link targets
            // are ignored.
            if (target.size() <= kSocket.size() || target.compare(0, kSocket.size(), kSocket) != 0) continue;
            uint64_t inode = 0;
            for (size_t k = kSocket.size(); k < target.size() && target[k] >= '0' && target[k] <= '9'; ++k)
                inode = inode * 10 + static_cast<uint64_t>(target[k] - '0');
            auto it = byInode.find(inode);
            if (it != byInode.end()) found[worker].push_back({&it->second, pid});
        }
    });
    // A socket shared by several processes (inherited) is shown with the
    // lowest process id, whatever order the workers saw them in.
    int deniedTotal = 0;
    for (unsigned w = 0; w < workers; ++w) {
        deniedTotal += denied[w];
        for (const Found& f : found[w]) {
            for (size_t index : *f.sockets) {
                int& pid = sockets[index].pid;
                // pid 0 means no owner has been found yet. Otherwise the lower id wins: sightings
                // by 812 and 95 give 95.
                if (pid == 0 || f.pid < pid) pid = f.pid;
            }
        }
    }
    return deniedTotal;
}

std::string endpointText(int family, const std::array<uint8_t, 16>& address, uint16_t port) {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(family, address.data(), text, sizeof text);
    // Brackets set the IPv6 address apart from the port colon, e.g. "[::1]:5432".
    std::string out = family == AF_INET6 ? "[" + std::string(text) + "]" : std::string(text);
    out += ':';
    out += std::to_string(port);
    return out;
}

const char* tcpStateName(int state) {
    // The cases are the kernel's TCP state numbers; any other value gives "UNKNOWN".
    switch (state) {
        case 1: return "ESTABLISHED";
        case 2: return "SYN_SENT";
        case 3: return "SYN_RECEIVED";
        case 4: return "FIN_WAIT_1";
        case 5: return "FIN_WAIT_2";
        case 6: return "TIME_WAIT";
        case 7: return "CLOSED";
        case 8: return "CLOSE_WAIT";
        case 9: return "LAST_ACK";
        case 10: return "LISTENING";
        case 11: return "CLOSING";
        case 12: return "SYN_RECEIVED";
        default: return "UNKNOWN";
    }
}

}  // namespace usorn::tools
