// PDHCollector on fixture trees: readings, record layouts, numbering, the
// error log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "collectors/collector_registry.h"
#include "collectors/pdh_collector.h"
#include "fixtures/perf_tree.h"

namespace usorn {
namespace {

using testing::PerfTree;

// Reads the whole file in binary mode, so the "\r\n" line ends of the log survive for exact
// comparison.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One definition from its XML text.
std::unique_ptr<MetricDef> definition(const std::string& xml) {
    MetricDefs defs;
    // The snippet is wrapped in a metrics root. A parse failure or a count other than one is
    // reported, but the helper still returns, giving null when nothing was loaded.
    EXPECT_TRUE(loadMetricDefs("<metrics>" + xml + "</metrics>", defs));
    EXPECT_EQ(defs.size(), 1u);
    // Ownership of the single definition is moved out of the map before the map is destroyed.
    return defs.empty() ? nullptr : std::move(defs.begin()->second);
}

// A collector on the tree: every wait is recorded, moves the tree's clock
// and then lets the test change the tree for the coming reading. The tree's
// root is the current directory meanwhile, so "sorn.log" is written there.
struct Harness {
    // The collector's wait callback captures this, so the Harness must stay at the address it was
    // built at for as long as collect can run.
    explicit Harness(PerfTree& tree, int count, int interval) : tree(tree) {
        // The directory changes in the body, after previousDirectory's default initializer has
        // already captured the old directory; the destructor restores that directory.
        std::filesystem::current_path(tree.root());
        logPath = tree.root() / "sorn.log";
        collector = std::make_unique<PDHCollector>(
            tree.environment(),
            [this](int32_t ms) {
                waits.push_back(ms);
                // Milliseconds become seconds on the tree's clock: a 300 ms wait moves it 0.3 s,
                // so rate and percent counters see a time step between readings.
                this->tree.advance(ms / 1000.0);
                // The argument is the 1-based number of the reading about to be taken: after the
                // first wait it is 1, after the sixth it is 6.
                if (beforeReading) beforeReading(static_cast<int>(waits.size()));
            });
        collector->configure({{"count", std::to_string(count)}, {"interval", std::to_string(interval)}});
    }
    ~Harness() { std::filesystem::current_path(previousDirectory); }
    // A missing log file reads as the empty string, which is what the tests expect when nothing
    // failed.
    std::string log() const { return std::filesystem::exists(logPath) ? readAll(logPath) : std::string(); }

    std::filesystem::path previousDirectory = std::filesystem::current_path();
    PerfTree& tree;
    std::filesystem::path logPath;
    std::unique_ptr<PDHCollector> collector;
    std::vector<int32_t> waits;
    std::function<void(int reading)> beforeReading;
};

// MemAvailable is given in MiB and written in kB, truncated to a whole number: 3 MiB becomes "3072
// kB". MemTotal and Committed_AS stay fixed.
void writeMeminfo(const PerfTree& t, double availableMiB) {
    t.write("proc/meminfo", "MemTotal: 8388608 kB\nMemAvailable: " +
                                std::to_string(static_cast<long>(availableMiB * 1024)) + " kB\nCommitted_AS: 1024 kB\n");
}

TEST(PDHCollector, EachReadingAddsOneSampleAfterTheReferenceReading) {
    PerfTree t;
    writeMeminfo(t, 100);
    Harness h(t, 6, 300);
    // The reference reading sees 100 MiB; readings 1 to 6 see that many MiB. The factor 1048576
    // turns the bytes back into MiB.
    h.beforeReading = [&](int reading) { writeMeminfo(t, reading); };  // 1..6 MiB
    auto def = definition(
        R"(<metric id="m" type="pdh" isCollect="0"><fields>
             <field name="Free" type="percent" factor="1048576" script="\Memory\Available Bytes"/>
           </fields></metric>)");
    auto table = h.collector->collect(*def);
    ASSERT_NE(table, nullptr);
    // One wait of the configured interval comes before every reading; none comes before the
    // reference reading.
    EXPECT_EQ(h.waits, std::vector<int32_t>(6, 300));
    const MetricRecord* rec = table->findRecord("0");
    ASSERT_NE(rec, nullptr);
    // A counter with no instances gives a single record under "0" whose key is empty.
    EXPECT_EQ(rec->key, "");
    EXPECT_EQ(rec->valueOf("Free"), "3.50");  // six samples 1..6; the reference (100) is none
    // For percent fields the maximum and minimum are also printed with two decimals.
    EXPECT_EQ(rec->findField("Free")->maxValue, "6.00");
    EXPECT_EQ(rec->findField("Free")->minValue, "1.00");
    EXPECT_EQ(h.log(), "");
}

TEST(PDHCollector, UnsetCountAndIntervalMeanTenReadingsOfOneSecond) {
    struct Case {
        int count, interval;
        std::vector<int32_t> waits;
    };
    // A count of 0 falls back to ten readings. A negative count gives no readings but still a
    // table. An interval of zero or below falls back to 1000 ms.
    const Case cases[] = {
        {0, 0, std::vector<int32_t>(10, 1000)},
        {2, -5, {1000, 1000}},  // a negative wait would never end: taken as unset
        {-1, 100, {}},
    };
    for (const Case& c : cases) {
        PerfTree t;
        writeMeminfo(t, 1);
        Harness h(t, c.count, c.interval);
        auto def = definition(R"(<metric id="m" type="pdh" isCollect="0"><fields>
            <field name="Free" type="int" script="\Memory\Available Bytes"/></fields></metric>)");
        ASSERT_NE(h.collector->collect(*def), nullptr);
        EXPECT_EQ(h.waits, c.waits) << c.count << " " << c.interval;
    }
}

TEST(PDHCollector, ConfigureReadsCountAndIntervalWhenPresent) {
    PDHCollector c(PerfEnvironment::live(), [](int32_t) {});
    // Parsing skips leading space, takes the leading number and ignores trailing text, so " 6x"
    // gives 6. Keys other than count and interval are ignored.
    c.configure({{"count", " 6x"}, {"interval", "300"}, {"days", "9"}});
    EXPECT_EQ(c.sampleCount, 6);
    EXPECT_EQ(c.sampleInterval, 300);
    c.configure({{"count", "abc"}});
    // Text with no number sets the value to 0 rather than leaving it unchanged.
    EXPECT_EQ(c.sampleCount, 0);
    EXPECT_EQ(c.sampleInterval, 300);  // absent: unchanged
}

TEST(PDHCollector, PercentSamplesFoldIntoMeanMaximumMinimum) {
    PerfTree t;
    // Each reading adds 1000 ticks, of which 125, 130 and 140 are busy.
    long busy = 0, total = 0;
    // Each call adds 1000 ticks. addBusy goes to the user column and the rest to idle, so the busy
    // share of that step is addBusy / 1000.
    auto writeStat = [&](long addBusy) {
        busy += addBusy;
        total += 1000;
        t.write("proc/stat", "cpu  " + std::to_string(busy) + " 0 0 " + std::to_string(total - busy) +
                                 " 0 0 0 0 0 0\ncpu0 0 0 0 0 0 0 0 0 0 0\nintr 0\n");
    };
    writeStat(0);
    Harness h(t, 3, 1000);
    const long deltas[] = {125, 130, 140};
    // The reference reading sees writeStat(0); readings 1 to 3 then add 125, 130 and 140 busy
    // ticks.
    h.beforeReading = [&](int reading) { writeStat(deltas[reading - 1]); };
    auto def = definition(R"(<metric id="TotalPDH" type="pdh" isCollect="0"><fields>
        <field name="CPUUsage" type="percent" script="\Processor(_Total)\% Processor Time"/></fields></metric>)");
    auto table = h.collector->collect(*def);
    ASSERT_NE(table, nullptr);
    const MetricField* f = table->findRecord("0")->findField("CPUUsage");
    // The samples are 12.5, 13.0 and 14.0 percent. Their mean, 39.5 / 3 = 13.1666..., is rounded
    // to two decimals.
    EXPECT_EQ(f->value, "13.17");
    EXPECT_EQ(f->maxValue, "14.00");
    EXPECT_EQ(f->minValue, "12.50");
}

// processDef fills the %d with idnum; the formatted text must stay under its 512-byte buffer.
const char* kProcessDef = R"(<metric id="process" type="pdh" idnum="%d"><fields>
    <field name="PID" type="int" script="\Process(*)\ID Process"/>
    <field name="Mem" type="int" factor="1048576" script="\Process(*)\Working Set"/>
  </fields></metric>)";

std::unique_ptr<MetricDef> processDef(int idnum) {
    char buf[512];
    std::snprintf(buf, sizeof buf, kProcessDef, idnum);
    return definition(buf);
}

TEST(PDHCollector, InstancesSharingANameAreNumberedWithIdnum) {
    PerfTree t;
    // 128000 pages of 4096 bytes are 524288000 bytes, which the Mem factor 1048576 turns into 500.
    t.process(10, "dup", 0, 0, 1, 0, 128000);  // 500 MiB in 4096-byte pages
    t.process(20, "dup", 0, 0, 1, 0, 0);
    t.process(30, "dup", 0, 0, 1, 0, 0);
    t.process(40, "solo", 0, 0, 1, 0, 0);
    Harness h(t, 2, 100);
    auto table = h.collector->collect(*processDef(1));
    ASSERT_NE(table, nullptr);
    std::vector<std::string> keys;
    for (const auto& [key, rec] : table->records) keys.push_back(key);
    // With idnum set, every instance name gets "#" and a two-digit number, even a name that occurs
    // only once. Records iterate in key order.
    EXPECT_EQ(keys, (std::vector<std::string>{"dup#01", "dup#02", "dup#03", "solo#01"}));
    // Numbering follows the order of the instances here: pid 10 is #01 and pid 30 is #03.
    EXPECT_EQ(table->findRecord("dup#01")->valueOf("PID"), "10");
    EXPECT_EQ(table->findRecord("dup#01")->valueOf("Mem"), "500");  // bytes divided by the factor
    EXPECT_EQ(table->findRecord("dup#03")->valueOf("PID"), "30");
    EXPECT_EQ(table->findRecord("solo#01")->valueOf("PID"), "40");
}

TEST(PDHCollector, WithoutIdnumInstancesSharingANameShareOneRecord) {
    PerfTree t;
    t.process(10, "dup", 0, 0, 1, 0, 0);
    t.process(20, "dup", 0, 0, 1, 0, 0);
    t.process(30, "dup", 0, 0, 1, 0, 0);
    Harness h(t, 1, 100);
    auto table = h.collector->collect(*processDef(0));
    ASSERT_NE(table, nullptr);
    // Without idnum, the three instances with the same name fold into one record keyed by the bare
    // name.
    ASSERT_EQ(table->records.size(), 1u);
    const MetricField* pid = table->findRecord("dup")->findField("PID");
    ASSERT_NE(pid, nullptr);
    // One reading, three samples: 10, 20, 30.
    EXPECT_EQ(pid->value, "20");
    EXPECT_EQ(pid->maxValue, "30");
    EXPECT_EQ(pid->minValue, "10");
}

TEST(PDHCollector, TotalInstanceMakesNoRecord) {
    PerfTree t;
    // Two partitions with identical counters. diskstats is never rewritten, so no I/O happens
    // between readings.
    t.write("proc/diskstats", "254 1 vda1 1 0 8 0 1 0 8 0 0 0 0 0 0 0 0\n254 2 vda2 1 0 8 0 1 0 8 0 0 0 0 0 0 0 0\n");
    // mountinfo maps device 254:1 to "/" and 254:2 to "/data"; the LogicalDisk instances are keyed
    // by these mount points.
    t.write("proc/self/mountinfo", "28 1 254:1 / / rw - ext4 /dev/vda1 rw\n30 28 254:2 / /data rw - ext4 /dev/vda2 rw\n");
    Harness h(t, 2, 100);
    auto def = definition(R"(<metric id="driver" type="pdh"><fields>
        <field name="DiskTimeI" type="int" script="\LogicalDisk(*)\% Idle Time"/>
        <field name="DiskRateA" type="int" factor="1024" script="\LogicalDisk(*)\Disk Bytes/sec"/></fields></metric>)");
    auto table = h.collector->collect(*def);
    ASSERT_NE(table, nullptr);
    std::vector<std::string> keys;
    for (const auto& [key, rec] : table->records) keys.push_back(key);
    // Only the two mount points appear; the total instance gets no record.
    EXPECT_EQ(keys, (std::vector<std::string>{"/", "/data"}));
    // With no I/O between readings, idle time is 100 and the byte rate is 0.
    EXPECT_EQ(table->findRecord("/")->valueOf("DiskTimeI"), "100");
    EXPECT_EQ(table->findRecord("/")->valueOf("DiskRateA"), "0");
}

TEST(PDHCollector, AMisspeltCounterGivesNoTableAndOneLogLine) {
    PerfTree t;
    t.write("proc/stat", "cpu  1 0 0 1 0 0 0 0 0 0\nintr 0\n");
    Harness h(t, 2, 100);
    auto def = definition(R"(<metric id="TotalPDH" type="pdh" isCollect="0"><fields>
        <field name="CPUIdle" type="percent" script="\Processor(_Total)\% Idle Time"/>
        <field name="CPUUsage" type="percent" script="\Processor(_Total)\% Procesor Time"/>
        <field name="MEMFree" type="int" script="\Memory\Available Bytes"/></fields></metric>)");
    EXPECT_EQ(h.collector->collect(*def), nullptr);
    // The failure is found while counters are added, before the reference reading, so no wait is
    // ever requested.
    EXPECT_TRUE(h.waits.empty());  // nothing was read
    // Only the misspelt path is logged, as one line ending in "\r\n". The valid counters before
    // and after it add nothing to the log.
    EXPECT_EQ(h.log(), "PdhAddCounterA failed.counter=\\Processor(_Total)\\% Procesor Time;errno=c0000bb9\r\n");
}

TEST(PDHCollector, FailuresAndTheirLogLines) {
    struct Case {
        const char* name;
        bool rootMissing;
        bool tableExpected;
        const char* log;
    };
    const Case cases[] = {
        {"query cannot be opened", true, false, "PdhOpenQueryA failed.\r\n"},
        {"reference reading fails", false, true, "PdhCollectQueryData failed.\r\n"},
    };
    for (const Case& c : cases) {
        // Removing proc makes opening the query fail. With proc present but no meminfo, the
        // counter is still added and the reference reading fails instead.
        PerfTree t;  // no meminfo: the Memory object cannot be read
        if (c.rootMissing) t.remove("proc");
        Harness h(t, 2, 100);
        auto def = definition(R"(<metric id="m" type="pdh" isCollect="0"><fields>
            <field name="Free" type="int" script="\Memory\Available Bytes"/></fields></metric>)");
        auto table = h.collector->collect(*def);
        EXPECT_EQ(table != nullptr, c.tableExpected) << c.name;
        if (table) {
            // After a failed reference reading, collect still returns a table, but with no
            // records.
            EXPECT_TRUE(table->records.empty()) << c.name;
        }
        EXPECT_EQ(h.log(), c.log) << c.name;
    }
}

TEST(PDHCollector, AFailedLaterReadingIsSkippedSilently) {
    PerfTree t;
    writeMeminfo(t, 10);
    Harness h(t, 3, 100);
    h.beforeReading = [&](int reading) {
        // Reading 2 finds no meminfo and is dropped; readings 1 and 3 give 10 and 20 MiB.
        if (reading == 2) t.remove("proc/meminfo");
        else writeMeminfo(t, reading == 1 ? 10 : 20);
    };
    auto def = definition(R"(<metric id="m" type="pdh" isCollect="0"><fields>
        <field name="Free" type="percent" factor="1048576" script="\Memory\Available Bytes"/></fields></metric>)");
    auto table = h.collector->collect(*def);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->findRecord("0")->valueOf("Free"), "15.00");  // two samples, 10 and 20
    // Only a failure of the reference reading is logged; a failed later reading leaves no trace.
    EXPECT_EQ(h.log(), "");
}

TEST(PDHCollector, ErrorLogIsSornLogInTheCurrentDirectory) {
    PerfTree t;
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(t.root());
    // This collector is built without the Harness, so the test sets and restores the working
    // directory itself.
    PDHCollector c;
    auto def = definition(R"(<metric id="m" type="pdh" isCollect="0"><fields>
        <field name="X" type="int" script="\NoSuchObject\X"/></fields></metric>)");
    EXPECT_EQ(c.collect(*def), nullptr);
    EXPECT_EQ(c.collect(*def), nullptr);
    std::filesystem::current_path(before);
    // Each failing collect appends a line rather than replacing the file. The code after "errno="
    // here differs from the one in the misspelt-counter case.
    EXPECT_EQ(readAll(t.root() / "sorn.log"),
              "PdhAddCounterA failed.counter=\\NoSuchObject\\X;errno=c0000bb8\r\n"
              "PdhAddCounterA failed.counter=\\NoSuchObject\\X;errno=c0000bb8\r\n");
}

TEST(PDHCollector, RegisteredForPerformanceCounterMetrics) {
    // The registry entry for KindPdh must be a PDHCollector.
    EXPECT_NE(dynamic_cast<PDHCollector*>(CollectorRegistry::instance().find(KindPdh)), nullptr);
}

}  // namespace
}  // namespace usorn
