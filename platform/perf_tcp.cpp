// \TCPv4\: the Tcp lines of /proc/net/snmp (the kernel counts IPv4 and IPv6
// TCP together there).
#include <string>

#include "platform/perf_object.h"
#include "platform/proc_text.h"

namespace usorn {

namespace {

// These are column indices into each instance's raw values and into the counter specs. ColumnCount
// sizes the raw vector, so a new column must go before it.
enum Column { Segments, Received, Sent, Retransmitted, Established, Active, Passive, Failures, Resets, ColumnCount };

PerfCounterSpec spec(const char* name, PerfCounterKind kind, int column) {
    PerfCounterSpec s;
    s.name = name;
    s.kind = kind;
    s.column = column;
    return s;
}

class TcpObject : public PerfObject {
public:
    std::string_view name() const override { return "TCPv4"; }
    bool multiInstance() const override { return false; }
    const std::vector<PerfCounterSpec>& counters() const override {
        using K = PerfCounterKind;
        // Built once on first call and shared by every object; each spec's column selects the raw
        // slot filled below.
        static const std::vector<PerfCounterSpec> specs = {
            spec("Segments/sec", K::Rate, Segments),
            spec("Segments Received/sec", K::Rate, Received),
            spec("Segments Sent/sec", K::Rate, Sent),
            spec("Segments Retransmitted/sec", K::Rate, Retransmitted),
            spec("Connections Established", K::Raw, Established),
            spec("Connections Active", K::Raw, Active),
            spec("Connections Passive", K::Raw, Passive),
            spec("Connection Failures", K::Raw, Failures),
            spec("Connections Reset", K::Raw, Resets),
        };
        return specs;
    }

    bool read(const PerfEnvironment& env, const std::vector<bool>&, PerfSnapshot& out) override {
        // The text is read into the member buffer, whose storage is reused across reads; the field
        // views below point into it.
        if (!readProcFile(procPath(env.procRoot, "net/snmp"), text_)) return false;
        // Two "Tcp:" lines: the names, then the values.
        std::vector<std::string_view> names, values;
        forEachLine(text_, [&](std::string_view line) {
            // rfind at position 0 is a prefix test, so lines of other protocols are skipped.
            if (line.rfind("Tcp:", 0) != 0) return;
            (names.empty() ? names : values) = splitFields(line.substr(4));
        });
        // Fails unless both lines were seen and every name has a value, so index i below is valid
        // in both lists.
        if (names.empty() || values.size() != names.size()) return false;
        // Returns the value paired with key by position. A key absent from the names line yields
        // 0, as does a value with no leading digits.
        auto value = [&](std::string_view key) {
            for (size_t i = 0; i < names.size(); ++i) {
                if (names[i] != key) continue;
                size_t pos = 0;
                return static_cast<double>(scanNumber(values[i], pos));
            }
            return 0.0;
        };
        PerfInstance inst;
        inst.raw.assign(ColumnCount, 0.0);
        inst.raw[Received] = value("InSegs");
        inst.raw[Sent] = value("OutSegs");
        // Total segments are derived, not read: with InSegs 900 and OutSegs 600 this slot holds
        // 1500.
        inst.raw[Segments] = inst.raw[Received] + inst.raw[Sent];
        inst.raw[Retransmitted] = value("RetransSegs");
        inst.raw[Established] = value("CurrEstab");
        inst.raw[Active] = value("ActiveOpens");
        inst.raw[Passive] = value("PassiveOpens");
        inst.raw[Failures] = value("AttemptFails");
        inst.raw[Resets] = value("EstabResets");
        out.instances.push_back(std::move(inst));
        return true;
    }

private:
    std::string text_;
};

}  // namespace

std::unique_ptr<PerfObject> makeTcpObject() { return std::make_unique<TcpObject>(); }

}  // namespace usorn
