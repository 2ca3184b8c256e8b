/*
 * Collects per-process tables chosen by the definition's script and a decimal process id. The
 * table has one record per thread with its registers, times and symbolised stack, or one per
 * main-heap block with the first bytes of its contents, or one per loaded module with its path and
 * address range. Every value goes through setSample, which drops names the definition does not
 * declare, so a definition picks its columns by the fields it lists. Thread details are read while
 * a ThreadStop holds the thread, and one StackWalker serves all threads of the process. The plain
 * collect returns no table; only collectFor does work.
 */
#include "collectors/process_collector.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "platform/process_heap.h"
#include "platform/process_info.h"
#include "platform/process_modules.h"
#include "platform/stack_walker.h"
#include "platform/thread_stop.h"

namespace usorn {

namespace {

// Upper bound on the bytes read from each heap block for its "abstract" sample; shorter blocks are
// read whole.
constexpr size_t kAbstractBytes = 32;

// Linear search by exact name; the first match wins when names repeat.
const FieldDef* fieldNamed(const MetricDef& def, const char* name) {
    for (const auto& f : def.fields)
        if (f->name == name) return f.get();
    return nullptr;
}

// Does nothing for names the definition lacks; otherwise it builds a new field holding just this
// text and hands it to the record.
void setSample(const MetricDef& def, MetricRecord& record, const char* name, std::string_view text) {
    const FieldDef* fd = fieldNamed(def, name);
    if (!fd) return;
    auto field = std::make_unique<MetricField>(*fd);
    field->addSample(text);
    record.setField(std::move(field));
}

// No target gives pid 0; the text is parsed by settingNumber and narrowed to int.
int targetPid(const std::optional<std::string>& target) {
    if (!target) return 0;
    return static_cast<int>(settingNumber(*target));
}

// One "name:value" line per register, in decimal: the six parameter home slots, then the six
// segment registers, then Rip.
std::string registerText(const ThreadRegisters& r) {
    static const char* const homes[] = {"P1Home:", "P2Home:", "P3Home:", "P4Home:", "P5Home:", "P6Home:"};
    std::string text;
    for (int i = 0; i < 6; ++i) text += homes[i] + std::to_string(r.params[i]) + "\n";
    text += "SegCs:" + std::to_string(r.segCs) + "\n";
    text += "SegDs:" + std::to_string(r.segDs) + "\n";
    text += "SegEs:" + std::to_string(r.segEs) + "\n";
    text += "SegGs:" + std::to_string(r.segGs) + "\n";
    text += "SegFs:" + std::to_string(r.segFs) + "\n";
    text += "SegSs:" + std::to_string(r.segSs) + "\n";
    text += "Rip:" + std::to_string(r.rip) + "\n";
    return text;
}

// Formats in UTC as "YYYY-MM-DD hh:mm:ss", so 0 gives "1970-01-01 00:00:00".
std::string utcTimeText(int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Writes one line per symbolised frame: the 16-digit hex address, a space, the symbol, then ":"
// and the displacement in hex, followed by source information when a file is known.
std::string stackText(const std::vector<StackFrame>& frames) {
    std::string text;
    char buf[64];
    for (const StackFrame& f : frames) {
        if (!f.hasSymbol) continue;  // frames without a symbol write nothing
        text += hex16(f.pc);
        text += ' ';
        text += f.symbol;
        std::snprintf(buf, sizeof buf, ":%" PRIx64, f.displacement);
        text += buf;
        if (!f.sourceFile.empty()) {
            text += f.sourceFile;
            std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(f.sourceLine));
            text += buf;
        }
        text += '\n';
    }
    return text;
}

// Without registers nothing else is read, so the record keeps only its threadID. A failure to read
// the times does not stop the stack walk.
void describeThread(int pid, int tid, const ThreadStop& stop, StackWalker& walker, const MetricDef& def,
                    MetricRecord& record) {
    std::optional<ThreadRegisters> regs = stop.registers();
    if (!regs) {
        std::cerr << "Failed to get thread context." << std::endl;
        return;
    }
    // The check avoids building the register text when no field would take it.
    if (fieldNamed(def, "contextImage")) setSample(def, record, "contextImage", registerText(*regs));
    if (std::optional<ThreadTimes> times = readThreadTimes(pid, tid)) {
        setSample(def, record, "createTime", utcTimeText(times->createTimeUnix));
        setSample(def, record, "kernelTime", durationText(times->kernelMicros));
        setSample(def, record, "usrTime", durationText(times->userMicros));
    } else {
        std::cerr << "thread times of " << tid << " cannot be read" << std::endl;
    }
    std::string stack = stackText(walker.walk(tid));
    if (fieldNamed(def, "stackImage")) setSample(def, record, "stackImage", stack);
}

}  // namespace

// Zero-padded to 16 lower-case hex digits: 255 gives "00000000000000ff".
std::string hex16(uint64_t value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, value);
    return buf;
}

// Truncates to whole milliseconds, then splits the value. For example, 3723004567 microseconds is
// 3723004 ms, shown as "1:02:03.004". Hours are not wrapped at 24.
std::string durationText(uint64_t micros) {
    uint64_t ms = micros / 1000;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%" PRIu64 ":%02u:%02u.%03u", ms / 3600000, static_cast<unsigned>(ms / 60000 % 60),
                  static_cast<unsigned>(ms / 1000 % 60), static_cast<unsigned>(ms % 1000));
    return buf;
}

std::unique_ptr<MetricTable> ProcessCollector::collect(const MetricDef&) { return nullptr; }

// Unknown scripts give no table; the script must match exactly.
std::unique_ptr<MetricTable> ProcessCollector::collectFor(const MetricDef& def, const std::optional<std::string>& target) {
    int pid = targetPid(target);
    if (def.script == "threadinfo") return collectThreads(def, pid);
    if (def.script == "heapinfo") return collectHeap(def, pid);
    if (def.script == "modinfo") return collectModules(def, pid);
    return nullptr;
}

// Returns no table when the thread list cannot be read, and also none when it is empty.
std::unique_ptr<MetricTable> ProcessCollector::collectThreads(const MetricDef& def, int pid) {
    std::optional<std::vector<int>> tids = listThreadIds(pid);
    if (!tids) return nullptr;
    if (tids->empty()) {
        std::cerr << "Failed to get first thread." << std::endl;
        return nullptr;
    }
    auto table = std::make_unique<MetricTable>(def);
    StackWalker walker(pid);  // symbol tables once for all threads
    // The calling thread is listed but never stopped, because it is the thread doing the stopping;
    // its record holds only threadID.
    int self = currentThreadId();
    for (int tid : *tids) {
        auto record = std::make_unique<MetricRecord>();
        char key[32];
        // Keys are the thread id padded to four digits, so 42 becomes "0042"; longer ids keep all
        // their digits.
        std::snprintf(key, sizeof key, "%04d", tid);
        record->key = key;
        setSample(def, *record, "threadID", std::to_string(tid));
        if (tid != self) {
            ThreadStop stop(tid);  // the thread runs on when this ends
            // A thread that could not be stopped also keeps only its threadID.
            if (stop.stopped()) describeThread(pid, tid, stop, walker, def, *record);
        }
        table->addRecord(std::move(record));
    }
    table->finalizeAll();
    return table;
}

std::unique_ptr<MetricTable> ProcessCollector::collectHeap(const MetricDef& def, int pid) {
    // A process that no longer exists gives no table before any heap walk.
    if (!processExists(pid)) return nullptr;
    std::optional<std::vector<HeapBlock>> blocks = listMainHeapBlocks(pid);
    if (!blocks) {
        std::printf("CreateToolhelp32Snapshot failed ,ERROR:%d\n", 0);
        std::fflush(stdout);
        return nullptr;
    }
    auto table = std::make_unique<MetricTable>(def);
    for (const HeapBlock& block : *blocks) {
        auto record = std::make_unique<MetricRecord>();
        // Keys come from the table's own sequence, since heap blocks have no name.
        record->key = table->nextKey();
        setSample(def, *record, "address", hex16(block.address));
        setSample(def, *record, "size", std::to_string(block.size));
        // A 20-byte block reads 20 bytes and a 4096-byte block only 32. Each byte becomes two
        // lower-case hex digits, so the abstract is at most 64 characters.
        size_t want = block.size < kAbstractBytes ? static_cast<size_t>(block.size) : kAbstractBytes;
        // Unreadable memory leaves the record without "abstract", but the record is still added.
        if (std::optional<std::string> bytes = readProcessMemory(pid, block.address, want)) {
            std::string hex;
            char buf[4];
            for (unsigned char c : *bytes) {
                std::snprintf(buf, sizeof buf, "%02x", c);
                hex += buf;
            }
            setSample(def, *record, "abstract", hex);
        }
        table->addRecord(std::move(record));
    }
    table->finalizeAll();
    return table;
}

std::unique_ptr<MetricTable> ProcessCollector::collectModules(const MetricDef& def, int pid) {
    std::optional<std::vector<ModuleInfo>> modules = listModules(pid);
    // An empty module list is treated like a failed one: no table.
    if (!modules || modules->empty()) return nullptr;
    auto table = std::make_unique<MetricTable>(def);
    for (const ModuleInfo& m : *modules) {
        auto record = std::make_unique<MetricRecord>();
        record->key = table->nextKey();
        setSample(def, *record, "szModule", m.name);
        setSample(def, *record, "szExePath", m.path);
        setSample(def, *record, "modBaseAddr", hex16(m.base));
        setSample(def, *record, "modEndAddr", hex16(m.end));
        table->addRecord(std::move(record));
    }
    table->finalizeAll();
    return table;
}

bool isSameProcess(const MetricRecord& record) {
    int pid = static_cast<int>(settingNumber(record.valueOf("PID")));
    // A key without "#" is used whole, because find returns npos and substr then takes everything;
    // "svchost#02" gives "svchost".
    std::string expected = record.key.substr(0, record.key.find('#'));
    auto upper = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return s;
    };
    std::string image = processImageName(pid);
    // An empty image name fails the check at once, before the command name is tried.
    if (image.empty()) return false;
    // The kernel's short command name counts too: it is what counters of
    // processes whose executable cannot be read are named by.
    return upper(image) == upper(expected) || upper(processCommandName(pid)) == upper(expected);
}

}  // namespace usorn
