// netstat.exe: the TCP and UDP sockets of this machine with the process that
// holds each, in the layout of the Chinese edition of the Windows tool.
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "tools/common/tool_common.h"
#include "tools/netstat/socket_table.h"

using namespace usorn::tools;

namespace {

// Program name put in front of every message passed to fail and note.
constexpr const char* kTool = "netstat.exe";

// Printed only when wantsHelp accepts the arguments, and before any switch is parsed, so a help
// request with bad switches still exits 0.
const char* kUsage =
    "netstat.exe - TCP and UDP sockets of this Linux machine (usorn tool)\n"
    "\n"
    "Usage: netstat.exe [-a] [-n] [-o] [--help]     (switches combine: -ano)\n"
    "\n"
    "  -a  also list listening TCP sockets and UDP sockets\n"
    "  -n  numeric addresses and ports (always the case)\n"
    "  -o  add the id of the process that holds the socket (0: none readable)\n"
    "\n"
    "Asks the kernel's socket diagnostics (or reads /proc/net/{tcp,tcp6,udp,\n"
    "udp6}) and the descriptors in /proc/PID/fd. Without root, the\n"
    "sockets of other users' processes show process id 0.\n";

// Set by parseOptions: -a sets all and -o sets owner. -n is accepted but stored nowhere, because
// addresses are always printed as numbers.
struct Options {
    bool all = false;
    bool owner = false;
};

// Each argument must start with '-' or '/' and have at least one more character. Every character
// after the first is read as its own switch, so "-ano", "/a" and "-a -o" all work. The first bad
// argument stops parsing and fills error.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
    for (const std::string& a : args) {
        if (a.size() < 2 || (a[0] != '-' && a[0] != '/')) {
            error = "unexpected argument \"" + a + "\" (see --help)";
            return false;
        }
        for (size_t i = 1; i < a.size(); ++i) {
            // OR with 0x20 folds ASCII capitals to lower case, so "-A", "/O" and "-N" are accepted
            // like their lower-case forms.
            char c = static_cast<char>(a[i] | 0x20);
            if (c == 'a') options.all = true;
            else if (c == 'o') options.owner = true;
            else if (c != 'n') {
                error = "unknown switch \"" + a + "\" (see --help)";
                return false;
            }
        }
    }
    return true;
}

// std::tie compares member by member. Because Tcp is the first Protocol enumerator, TCP rows sort
// before UDP rows. Addresses compare as raw network-order bytes, so within one family they sort in
// numeric address order, and then by port.
bool before(const SocketEntry& a, const SocketEntry& b) {
    return std::tie(a.protocol, a.family, a.localAddress, a.localPort, a.remoteAddress, a.remotePort) <
           std::tie(b.protocol, b.family, b.localAddress, b.localPort, b.remoteAddress, b.remotePort);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = argumentsOf(argc, argv);
    if (wantsHelp(args)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Options options;
    std::string error;
    if (!parseOptions(args, options, error)) return fail(kTool, error, 2);

    std::vector<SocketEntry> sockets;
    // Only avoids repeated growth; more entries than this are still appended.
    sockets.reserve(4096);
    struct Source {
        const char* table;
        Protocol protocol;
        int family;
    };
    // The table name is used only by the /proc/net fallback; protocol and family drive both
    // sources.
    const Source sources[] = {{"tcp", Protocol::Tcp, AF_INET},
                              {"tcp6", Protocol::Tcp, AF_INET6},
                              {"udp", Protocol::Udp, AF_INET},
                              {"udp6", Protocol::Udp, AF_INET6}};
    bool any = false;
    for (const Source& s : sources) {
        // UDP tables are not read at all without -a.
        if (s.protocol == Protocol::Udp && !options.all) continue;
        // The /proc/net table is read only when the netlink query returns false. any becomes true
        // as soon as one source of one table succeeds.
        any |= querySockets(s.protocol, s.family, sockets) || readSocketTable(s.table, s.protocol, s.family, sockets);
    }
    if (!any) return fail(kTool, "cannot read the socket tables in /proc/net");
    if (!options.all) {
        // State 10 is the one tcpStateName shows as LISTENING. They are dropped before owners are
        // resolved, so their holders are never searched for. Only TCP can be present here, since
        // UDP was skipped.
        std::erase_if(sockets, [](const SocketEntry& s) { return s.state == 10; });
    }
    // With -o, this counts the processes whose descriptors could not be read; it is reported after
    // the table.
    int denied = options.owner ? resolveSocketOwners(sockets) : 0;
    std::sort(sockets.begin(), sockets.end(), before);

    Output out;
    out << "\n活动连接\n\n";
    // With -o, the state column is padded to 16 so that PID lines up; otherwise the state is the
    // last column and is left unpadded.
    out << "  " << padColumn("协议", 7) << padColumn("本地地址", 23) << padColumn("外部地址", 23)
        << (options.owner ? padColumn("状态", 16) + "PID" : std::string("状态")) << '\n';
    for (const SocketEntry& s : sockets) {
        bool tcp = s.protocol == Protocol::Tcp;
        out << "  " << padColumn(tcp ? "TCP" : "UDP", 7)
            << padColumn(endpointText(s.family, s.localAddress, s.localPort), 23)
            << padColumn(tcp ? endpointText(s.family, s.remoteAddress, s.remotePort) : "*:*", 23);
        if (options.owner) {
            // UDP rows get an empty padded state cell so that the pid stays in its column.
            out << padColumn(tcp ? tcpStateName(s.state) : "", 16) << s.pid;
        } else if (tcp) {
            out << tcpStateName(s.state);
        }
        out << '\n';
    }
    // The write result is checked before the note, so an output failure ends with an error instead
    // of the hint.
    if (!out.flush()) return fail(kTool, "cannot write to standard output");
    if (denied > 0) {
        note(std::string(kTool) + ": the descriptors of " + std::to_string(denied) +
             " processes are not readable without root; their sockets show process id 0\n");
    }
    return 0;
}
