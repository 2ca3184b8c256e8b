// \Network Interface(*)\: one instance per network interface other than
// loopback; traffic from /proc/net/dev, link speed and the packets without a
// protocol handler from /sys/class/net. The object has no "_Total".
#include <string>

#include "platform/perf_object.h"
#include "platform/proc_text.h"

namespace usorn {

namespace {

// TotalBytes and TotalPackets are sums of the receive and send columns, not separate sources.
enum Column {
    RxBytes, TxBytes, TotalBytes, RxPackets, TxPackets, TotalPackets, Bandwidth,
    RxErrors, RxDropped, RxUnknown, TxErrors, TxDropped, ColumnCount
};

bool wants(const std::vector<bool>& wanted, int column) {
    return static_cast<size_t>(column) < wanted.size() && wanted[static_cast<size_t>(column)];
}

// Column defaults to 0 for the None counters, which have no source column.
PerfCounterSpec spec(const char* name, PerfCounterKind kind, int column = 0) {
    PerfCounterSpec s;
    s.name = name;
    s.kind = kind;
    s.column = column;
    return s;
}

// Compared with the first line of the interface's sysfs "type" file.
constexpr std::string_view kLoopbackType = "772";  // ARPHRD_LOOPBACK

class NetworkInterfaceObject : public PerfObject {
public:
    std::string_view name() const override { return "Network Interface"; }
    bool multiInstance() const override { return true; }
    const std::vector<PerfCounterSpec>& counters() const override {
        using K = PerfCounterKind;
        static const std::vector<PerfCounterSpec> specs = {
            spec("Bytes Total/sec", K::Rate, TotalBytes),
            spec("Bytes Received/sec", K::Rate, RxBytes),
            spec("Bytes Sent/sec", K::Rate, TxBytes),
            spec("Packets/sec", K::Rate, TotalPackets),
            spec("Packets Received/sec", K::Rate, RxPackets),
            spec("Packets Sent/sec", K::Rate, TxPackets),
            spec("Current Bandwidth", K::Raw, Bandwidth),
            spec("Output Queue Length", K::None),
            spec("TCP RSC Exceptions/sec", K::None),
            spec("Packets Received Discarded", K::Raw, RxDropped),
            spec("Packets Received Errors", K::Raw, RxErrors),
            spec("Packets Received Unknown", K::Raw, RxUnknown),
            spec("Packets Outbound Discarded", K::Raw, TxDropped),
            spec("Packets Outbound Errors", K::Raw, TxErrors),
        };
        return specs;
    }

    bool read(const PerfEnvironment& env, const std::vector<bool>& wanted, PerfSnapshot& out) override {
        if (!readProcFile(procPath(env.procRoot, "net/dev"), text_)) return false;
        std::string netDir = procPath(env.sysRoot, "class/net/");
        forEachLine(text_, [&](std::string_view line) {
            size_t colon = line.find(':');
            if (colon == std::string_view::npos) return;  // the two header lines
            std::vector<std::string_view> head = splitFields(line.substr(0, colon));
            // The interface name must be one field before the colon; any other line is skipped.
            if (head.size() != 1) return;
            std::string name(head[0]);
            std::string dir = netDir + name + "/";
            // Loopback interfaces get no instance.
            if (isLoopback(dir, name)) return;
            // After the colon, /proc/net/dev has 8 receive fields (bytes, packets, errs, drop,
            // ...) followed by 8 transmit fields in the same order. That is why the transmit
            // values come from index 8 and up.
            double v[16] = {};
            size_t pos = colon + 1;
            for (double& x : v) x = static_cast<double>(scanNumber(line, pos));
            PerfInstance inst;
            inst.name = name;
            inst.identity = name;
            inst.raw.assign(ColumnCount, 0.0);
            inst.raw[RxBytes] = v[0];
            inst.raw[RxPackets] = v[1];
            inst.raw[RxErrors] = v[2];
            inst.raw[RxDropped] = v[3];
            inst.raw[TxBytes] = v[8];
            inst.raw[TxPackets] = v[9];
            inst.raw[TxErrors] = v[10];
            inst.raw[TxDropped] = v[11];
            inst.raw[TotalBytes] = v[0] + v[8];
            inst.raw[TotalPackets] = v[1] + v[9];
            // Bandwidth and unknown-protocol packets each cost one sysfs read per interface, so
            // they are read only when wanted and otherwise stay 0.
            if (wants(wanted, Bandwidth)) inst.raw[Bandwidth] = bandwidth(dir);
            if (wants(wanted, RxUnknown)) inst.raw[RxUnknown] = numberFile(dir + "statistics/rx_nohandler");
            out.instances.push_back(std::move(inst));
        });
        return true;
    }

private:
    bool isLoopback(const std::string& dir, const std::string& name) {
        // If the type file can't be read, only the name "lo" counts as loopback.
        if (!readProcFile(dir + "type", file_)) return name == "lo";
        // Only the text before the first newline is compared, so "772\n" matches.
        return std::string_view(file_).substr(0, file_.find('\n')) == kLoopbackType;
    }

    // Link speed in bits per second; interfaces that report none (virtual
    // ones, links that are down: -1 or an error) read 0.
    double bandwidth(const std::string& dir) {
        // The speed file is in megabits per second, so "1000" becomes 1e9 bits per second.
        if (!readProcFile(dir + "speed", file_) || file_.empty() || file_[0] == '-') return 0.0;
        size_t pos = 0;
        return static_cast<double>(scanNumber(file_, pos)) * 1000000.0;
    }

    // An unreadable file reads 0.
    double numberFile(const std::string& path) {
        if (!readProcFile(path, file_)) return 0.0;
        size_t pos = 0;
        return static_cast<double>(scanNumber(file_, pos));
    }

    // Holds /proc/net/dev while forEachLine walks it, so the per-interface reads must use file_
    // instead.
    std::string text_;
    // Shared by isLoopback, bandwidth and numberFile. Each one finishes with its contents before
    // the next call overwrites them.
    std::string file_;
};

}  // namespace

// The caller owns the object, and its buffers are reused across reads.
std::unique_ptr<PerfObject> makeNetworkInterfaceObject() { return std::make_unique<NetworkInterfaceObject>(); }

}  // namespace usorn
