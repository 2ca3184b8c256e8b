// \Processor(N|_Total)\: CPU time shares from /proc/stat, interrupts from
// /proc/stat (total) and /proc/interrupts (per CPU).
#include <string>

#include "platform/perf_object.h"
#include "platform/proc_text.h"

namespace usorn {

namespace {

// Total is the base for every share counter; Interrupts is the only rate.
enum Column { Total, Busy, Idle, User, Privileged, Irq, SoftIrq, Interrupts, ColumnCount };

bool wants(const std::vector<bool>& wanted, int column) {
    return static_cast<size_t>(column) < wanted.size() && wanted[static_cast<size_t>(column)];
}

// Builds a percentage of the Total delta, e.g. a Busy delta of 300 over a Total delta of 400 gives
// 75, capped to 0..100.
PerfCounterSpec share(const char* name, int column) {
    PerfCounterSpec s;
    s.name = name;
    s.kind = PerfCounterKind::Fraction;
    s.column = column;
    s.base = Total;
    s.scale = 100.0;
    s.percent = true;
    return s;
}

PerfCounterSpec rate(const char* name, int column) {
    PerfCounterSpec s;
    s.name = name;
    s.kind = PerfCounterKind::Rate;
    s.column = column;
    return s;
}

class ProcessorObject : public PerfObject {
public:
    std::string_view name() const override { return "Processor"; }
    bool multiInstance() const override { return true; }
    const std::vector<PerfCounterSpec>& counters() const override {
        static const std::vector<PerfCounterSpec> specs = {
            share("% Processor Time", Busy),     share("% Idle Time", Idle),
            share("% User Time", User),          share("% Privileged Time", Privileged),
            share("% Interrupt Time", Irq),      share("% DPC Time", SoftIrq),
            rate("Interrupts/sec", Interrupts),
        };
        return specs;
    }

    bool read(const PerfEnvironment& env, const std::vector<bool>& wanted, PerfSnapshot& out) override {
        if (!readProcFile(procPath(env.procRoot, "stat"), text_)) return false;
        PerfInstance total;
        std::vector<PerfInstance> cpus;
        double interrupts = 0.0;
        forEachLine(text_, [&](std::string_view line) {
            // The aggregate line "cpu " has no digits after "cpu", so id stays empty and it
            // becomes _Total. "cpu3" becomes instance "3".
            if (line.rfind("cpu", 0) == 0) {
                size_t pos = 3;
                std::string id;
                while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') id += line[pos++];
                // Only the first 8 numbers are read, so the guest fields after them are ignored.
                uint64_t v[8] = {};
                for (uint64_t& x : v) x = scanNumber(line, pos);
                // user nice system idle iowait irq softirq steal; guest time
                // is already part of user time.
                PerfInstance inst;
                inst.name = id.empty() ? std::string(kPerfTotalInstance) : id;
                inst.identity = inst.name;
                inst.raw.assign(ColumnCount, 0.0);
                double all = 0;
                for (uint64_t x : v) all += static_cast<double>(x);
                // Iowait counts as idle. For example, with fields 100 5 50 800 20 3 2 0: all is
                // 980, idle is 820, busy is 160, user is 105 and privileged is 55.
                double idle = static_cast<double>(v[3] + v[4]);
                inst.raw[Total] = all;
                inst.raw[Busy] = all - idle;
                inst.raw[Idle] = idle;
                inst.raw[User] = static_cast<double>(v[0] + v[1]);
                // Irq and softirq are part of Privileged, so the Interrupt and DPC shares are
                // subsets of the Privileged share.
                inst.raw[Privileged] = static_cast<double>(v[2] + v[5] + v[6]);
                inst.raw[Irq] = static_cast<double>(v[5]);
                inst.raw[SoftIrq] = static_cast<double>(v[6]);
                if (id.empty())
                    total = std::move(inst);
                else
                    cpus.push_back(std::move(inst));
            } else if (line.rfind("intr ", 0) == 0) {
                size_t pos = 5;
                // The first number after "intr" is the system-wide interrupt total; only _Total
                // gets it.
                interrupts = static_cast<double>(scanNumber(line, pos));
            }
        });
        // With no aggregate cpu line, the read fails.
        if (total.raw.empty()) return false;
        total.raw[Interrupts] = interrupts;
        // Without this call, the per-CPU Interrupts columns stay 0.
        if (wants(wanted, Interrupts) && !cpus.empty()) perCpuInterrupts(env, cpus);
        // CPUs stay in /proc/stat order, and _Total goes last.
        out.instances = std::move(cpus);
        out.instances.push_back(std::move(total));
        return true;
    }

private:
    // Sums the per-CPU columns of /proc/interrupts; the header names them
    // "CPU0 CPU1 ...", offline CPUs have no column.
    void perCpuInterrupts(const PerfEnvironment& env, std::vector<PerfInstance>& cpus) {
        if (!readProcFile(procPath(env.procRoot, "interrupts"), interruptsText_)) return;
        // Built from the header. The value cpus.size() marks a column with no matching online CPU.
        std::vector<size_t> columnCpu;  // column -> index in cpus
        bool header = true;
        forEachLine(interruptsText_, [&](std::string_view line) {
            if (header) {
                header = false;
                for (std::string_view f : splitFields(line)) {
                    size_t index = cpus.size();
                    // Header fields that don't start with "CPU", and CPU ids with no instance,
                    // keep index cpus.size().
                    if (f.rfind("CPU", 0) == 0) {
                        std::string_view id = f.substr(3);
                        for (size_t i = 0; i < cpus.size(); ++i)
                            if (cpus[i].name == id) index = i;
                    }
                    columnCpu.push_back(index);
                }
                return;
            }
            size_t colon = line.find(':');
            // Lines without a colon are skipped.
            if (colon == std::string_view::npos) return;
            size_t pos = colon + 1;
            for (size_t column = 0; column < columnCpu.size(); ++column) {
                while (pos < line.size() && line[pos] == ' ') ++pos;
                // Stops at the first field that isn't a number, so a row's trailing description is
                // never summed, and rows with fewer numbers than CPUs end early.
                if (pos >= line.size() || line[pos] < '0' || line[pos] > '9') break;
                double n = static_cast<double>(scanNumber(line, pos));
                // Columns mapped to cpus.size() are read but skipped.
                if (columnCpu[column] < cpus.size()) cpus[columnCpu[column]].raw[Interrupts] += n;
            }
        });
    }

    // Holds /proc/stat between reads.
    std::string text_;
    // A separate buffer from text_, so reading /proc/interrupts doesn't clobber the stat text.
    std::string interruptsText_;
};

}  // namespace

// A new object with empty buffers.
std::unique_ptr<PerfObject> makeProcessorObject() { return std::make_unique<ProcessorObject>(); }

}  // namespace usorn
