// The counter layer against small procfs/sysfs trees: two readings with
// known differences give exact values.
#include <gtest/gtest.h>

#include "fixtures/perf_tree.h"
#include "platform/perf_counters.h"

namespace usorn {
namespace {

using testing::PerfTree;

// ------------------------------------------------------------------ paths

TEST(PerfCounterPath, TakesPathsApart) {
    // One parsing case: whether the path should parse, and the parts it should yield.
    struct Case {
        const char* path;
        bool ok;
        const char* object;
        bool hasInstance;
        const char* instance;
        const char* counter;
    };
    // An object name ends at '(' or '\'. Instance parentheses may nest, as in "a (b)". A path must
    // start with a single backslash, so machine-prefixed paths fail, and empty counters, empty
    // instances and unclosed instances are rejected.
    const Case cases[] = {
        {"\\Processor(_Total)\\% Processor Time", true, "Processor", true, "_Total", "% Processor Time"},
        {"\\Memory\\Available Bytes", true, "Memory", false, "", "Available Bytes"},
        {"\\Network Interface(*)\\Bytes Total/sec", true, "Network Interface", true, "*", "Bytes Total/sec"},
        {"\\Process(a (b))\\ID Process", true, "Process", true, "a (b)", "ID Process"},
        {"\\LogicalDisk(/mnt/x)\\% Idle Time", false, "", false, "", ""},  // '\' ends the object, '/' fine
        {"Memory\\Available Bytes", false, "", false, "", ""},
        {"\\\\host\\Memory\\Available Bytes", false, "", false, "", ""},
        {"\\Memory\\", false, "", false, "", ""},
        {"\\Process()\\ID Process", false, "", false, "", ""},
        {"\\Process(x\\ID Process", false, "", false, "", ""},
        {"", false, "", false, "", ""},
    };
    for (const Case& c : cases) {
        PerfCounterPath p;
        bool ok = parsePerfCounterPath(c.path, p);
        // This path is checked on its own: it must parse with instance "/mnt/x", and its row in
        // the table is not used.
        if (std::string(c.path) == "\\LogicalDisk(/mnt/x)\\% Idle Time") {
            // Mount points hold '/' only, so they parse.
            EXPECT_TRUE(ok);
            EXPECT_EQ(p.instance, "/mnt/x");
            continue;
        }
        EXPECT_EQ(ok, c.ok) << c.path;
        // Parts are compared only when both the call and the case expect success.
        if (!ok || !c.ok) continue;
        EXPECT_EQ(p.object, c.object) << c.path;
        EXPECT_EQ(p.hasInstance, c.hasInstance) << c.path;
        EXPECT_EQ(p.instance, c.instance) << c.path;
        EXPECT_EQ(p.counter, c.counter) << c.path;
    }
}

// ------------------------------------------------------------ fixtures

const char* kStat1 =
    "cpu  1000 0 500 8000 500 0 0 0 0 0\n"
    "cpu0 500 0 250 4000 250 0 0 0 0 0\n"
    "cpu1 500 0 250 4000 250 0 0 0 0 0\n"
    "intr 5000 1 2 3\n"
    "ctxt 1\n";
// +1000 ticks: _Total busy 125 (user 100 nice 0 system 25), idle 850 + iowait 25.
const char* kStat2 =
    "cpu  1100 0 525 8850 525 0 0 0 0 0\n"
    "cpu0 600 0 250 4150 250 0 0 0 0 0\n"
    "cpu1 500 0 275 4700 275 0 0 0 0 0\n"
    "intr 5600 1 2 3\n"
    "ctxt 1\n";

// Sizes are in kB. MemTotal, SwapTotal and CommitLimit are fixed, and the other figures are
// parameters so a test can set two readings with known differences.
void writeMemory(const PerfTree& t, long availableKb, long committedKb, long pgfault, long pgmajfault, long pswpout) {
    t.write("proc/meminfo", "MemTotal:       1000000 kB\nMemFree:         100000 kB\nMemAvailable:   " +
                                std::to_string(availableKb) + " kB\nBuffers:           1000 kB\nCached:           2000 kB\n"
                                "SwapTotal:       500000 kB\nCommitLimit:     1000000 kB\nCommitted_AS:   " +
                                std::to_string(committedKb) + " kB\n");
    t.write("proc/vmstat", "nr_free_pages 1\npgfault " + std::to_string(pgfault) + "\npgmajfault " +
                               std::to_string(pgmajfault) + "\npswpin 0\npswpout " + std::to_string(pswpout) + "\n");
}

// Wraps a query opened on the tree's environment, and each call EXPECTs PerfOk. value starts from
// -1 so a failed read that leaves the output untouched is visible.
struct Reader {
    explicit Reader(const PerfTree& tree) {
        EXPECT_EQ(openPerfQuery(tree.environment(), query), PerfOk);
    }
    PerfCounterHandle add(const std::string& path) {
        PerfCounterHandle h = 0;
        EXPECT_EQ(query->addCounter(path, h), PerfOk) << path;
        return h;
    }
    double value(PerfCounterHandle h) {
        double v = -1;
        EXPECT_EQ(query->formattedValue(h, v), PerfOk);
        return v;
    }
    std::vector<PerfItem> array(PerfCounterHandle h) {
        std::vector<PerfItem> items;
        EXPECT_EQ(query->formattedArray(h, items), PerfOk);
        return items;
    }
    std::unique_ptr<PerfQuery> query;
};

// ---------------------------------------------------------- add failures

TEST(PerfQuery, RejectsUnknownPathsAtAddTime) {
    PerfTree t;
    t.write("proc/stat", kStat1);
    // Exactly one process named bash exists, so bash#0 is the only valid bash instance.
    t.process(42, "bash", 0, 0, 1, 0, 0);
    struct Case {
        const char* path;
        PerfStatus status;
    };
    // Object and counter names must match a known name, though case is ignored. Processor needs an
    // instance and has only cpu0 and cpu1. Memory takes none. An instance index too large for any
    // integer is NoInstance, not a parse failure.
    const Case cases[] = {
        {"\\Processr(_Total)\\% Processor Time", PerfNoObject},
        {"\\Processor(_Total)\\% Procesor Time", PerfNoCounter},
        {"\\Processor\\% Processor Time", PerfNoInstance},
        {"\\Processor(7)\\% Processor Time", PerfNoInstance},
        {"\\Process(zsh)\\ID Process", PerfNoInstance},
        {"\\Process(bash#1)\\ID Process", PerfNoInstance},
        {"\\Process(bash#99999999999999999999999)\\ID Process", PerfNoInstance},
        {"\\Memory(0)\\Available Bytes", PerfNoInstance},
        {"Processor(_Total)\\% Processor Time", PerfBadCounterPath},
        {"\\Processor(_Total)\\% Processor Time", PerfOk},
        {"\\processor(1)\\% PROCESSOR TIME", PerfOk},
        {"\\Process(BASH#0)\\ID Process", PerfOk},
        {"\\Memory\\Available Bytes", PerfOk},
    };
    std::unique_ptr<PerfQuery> q;
    ASSERT_EQ(openPerfQuery(t.environment(), q), PerfOk);
    for (const Case& c : cases) {
        // The handle's preset value is not checked; only the returned status is.
        PerfCounterHandle h = 99;
        EXPECT_EQ(q->addCounter(c.path, h), c.status) << c.path;
    }
}

TEST(PerfQuery, OpenFailsWithoutProcRoot) {
    PerfEnvironment env;
    env.procRoot = "/nonexistent/proc";
    std::unique_ptr<PerfQuery> q;
    // On failure the output pointer is left null.
    EXPECT_EQ(openPerfQuery(env, q), PerfNoData);
    EXPECT_EQ(q, nullptr);
}

// Before any collect every counter is InvalidData. After the first collect, rate and share
// counters still need a second reading, but Available Bytes is a plain reading: 1000 kB is 1024000
// bytes.
TEST(PerfQuery, FirstReadingIsOnlyTheReferenceForRates) {
    PerfTree t;
    t.write("proc/stat", kStat1);
    writeMemory(t, 1000, 2000, 10, 1, 0);
    Reader r(t);
    PerfCounterHandle cpu = r.add("\\Processor(_Total)\\% Processor Time");
    PerfCounterHandle avail = r.add("\\Memory\\Available Bytes");
    PerfCounterHandle faults = r.add("\\Memory\\Page Faults/sec");
    double v = -1;
    EXPECT_EQ(r.query->formattedValue(avail, v), PerfInvalidData);  // nothing collected yet
    ASSERT_EQ(r.query->collect(), PerfOk);
    EXPECT_EQ(r.query->formattedValue(cpu, v), PerfInvalidData);
    EXPECT_EQ(r.query->formattedValue(faults, v), PerfInvalidData);
    EXPECT_EQ(r.value(avail), 1000.0 * 1024);
}

TEST(PerfQuery, CollectFailsWhenTheSourceIsGone) {
    PerfTree t;
    writeMemory(t, 1000, 2000, 10, 1, 0);
    Reader r(t);
    r.add("\\Memory\\Available Bytes");
    EXPECT_EQ(r.query->collect(), PerfOk);
    // Once the file behind a counter is gone, collect reports NoData.
    t.remove("proc/meminfo");
    EXPECT_EQ(r.query->collect(), PerfNoData);
}

TEST(PerfQuery, OneValueOfAWildcardCounterIsRefused) {
    PerfTree t;
    t.write("proc/stat", kStat1);
    Reader r(t);
    PerfCounterHandle all = r.add("\\Processor(*)\\% Idle Time");
    r.query->collect();
    double v;
    // A wildcard counter is read only as an array. all + 1 was never returned by addCounter, so it
    // is an invalid handle.
    EXPECT_EQ(r.query->formattedValue(all, v), PerfInvalidArgument);
    EXPECT_EQ(r.query->formattedValue(all + 1, v), PerfInvalidHandle);
}

// --------------------------------------------------------------- objects

TEST(PerfProcessor, SharesOfTimeAndInterruptRate) {
    // Between the two readings the _Total deltas are user 100, nice 0, system 25, idle 850 and
    // iowait 25, summing to 1000 ticks. That gives busy 125 (12.5%), idle with iowait 875 (87.5%)
    // and user 10%. The intr total rises by 600.
    PerfTree t;
    t.write("proc/stat", kStat1);
    t.write("proc/interrupts", "           CPU0       CPU1\n  0:         10         20   IO-APIC  timer\n"
                               "LOC:        100        200   Local timer interrupts\nERR:          0\n");
    Reader r(t);
    auto busy = r.add("\\Processor(_Total)\\% Processor Time");
    auto idle = r.add("\\Processor(_Total)\\% Idle Time");
    auto user = r.add("\\Processor(_Total)\\% User Time");
    auto intr = r.add("\\Processor(_Total)\\Interrupts/sec");
    auto perCpu = r.add("\\Processor(*)\\% Processor Time");
    auto perCpuIntr = r.add("\\Processor(*)\\Interrupts/sec");
    ASSERT_EQ(r.query->collect(), PerfOk);
    t.write("proc/stat", kStat2);
    t.write("proc/interrupts", "           CPU0       CPU1\n  0:         30         20   IO-APIC  timer\n"
                               "LOC:        180        200   Local timer interrupts\nERR:          0\n");
    // The readings are 2 s apart, and every rate below divides by that.
    t.advance(2.0);
    ASSERT_EQ(r.query->collect(), PerfOk);
    EXPECT_DOUBLE_EQ(r.value(busy), 12.5);
    EXPECT_DOUBLE_EQ(r.value(idle), 87.5);
    EXPECT_DOUBLE_EQ(r.value(user), 10.0);
    EXPECT_DOUBLE_EQ(r.value(intr), 300.0);  // 600 in 2 s
    // Array items are per CPU in number order, with _Total last.
    auto cpus = r.array(perCpu);
    ASSERT_EQ(cpus.size(), 3u);
    EXPECT_EQ(cpus[0].name, "0");
    // cpu0 changed by user 100 and idle 150, so its 250 ticks are 40% busy. cpu1 changed by system
    // 25, idle 700 and iowait 25, so it is busy for 25 of 750 ticks.
    EXPECT_DOUBLE_EQ(cpus[0].value, 100.0 * 100 / 250);  // 100 busy of 250
    EXPECT_EQ(cpus[1].name, "1");
    EXPECT_DOUBLE_EQ(cpus[1].value, 100.0 * 25 / 750);
    EXPECT_EQ(cpus[2].name, "_Total");
    auto cpuIntr = r.array(perCpuIntr);
    ASSERT_EQ(cpuIntr.size(), 3u);
    // Per-CPU interrupts come from proc/interrupts columns. CPU0 rises from 10+100 to 30+180,
    // which is 100 in 2 s, and CPU1 does not change.
    EXPECT_DOUBLE_EQ(cpuIntr[0].value, 50.0);  // 100 in 2 s on CPU0
    EXPECT_DOUBLE_EQ(cpuIntr[1].value, 0.0);
}

// Between readings 0.5 s apart, pgfault rises 2000, pgmajfault 40 and pswpout 20, while available
// and committed change to the second reading's values.
TEST(PerfMemory, SizesAndFaultRates) {
    PerfTree t;
    writeMemory(t, 400000, 700000, 1000, 100, 10);
    Reader r(t);
    auto avail = r.add("\\Memory\\Available Bytes");
    auto committed = r.add("\\Memory\\Committed Bytes");
    auto limit = r.add("\\Memory\\Commit Limit");
    auto faults = r.add("\\Memory\\Page Faults/sec");
    auto pages = r.add("\\Memory\\Pages/sec");
    auto cache = r.add("\\Memory\\Cache Faults/sec");
    auto zero = r.add("\\Memory\\Demand Zero Faults/sec");
    ASSERT_EQ(r.query->collect(), PerfOk);
    writeMemory(t, 300000, 800000, 3000, 140, 30);
    t.advance(0.5);
    ASSERT_EQ(r.query->collect(), PerfOk);
    EXPECT_DOUBLE_EQ(r.value(avail), 300000.0 * 1024);
    EXPECT_DOUBLE_EQ(r.value(committed), 800000.0 * 1024);
    // Without strict overcommit the limit is MemTotal plus SwapTotal: 1000000 + 500000 kB.
    EXPECT_DOUBLE_EQ(r.value(limit), 1500000.0 * 1024);  // RAM + swap without strict overcommit
    EXPECT_DOUBLE_EQ(r.value(faults), 4000.0);           // 2000 in 0.5 s
    EXPECT_DOUBLE_EQ(r.value(pages), 120.0);             // (40 major + 20 swapped out) / 0.5
    // Cache faults are the 40 major faults over 0.5 s; demand zero faults are the other 1960 over
    // 0.5 s.
    EXPECT_DOUBLE_EQ(r.value(cache), 80.0);
    EXPECT_DOUBLE_EQ(r.value(zero), 3920.0);  // minor faults
    // With overcommit_memory set to 2, Commit Limit is meminfo's CommitLimit. It is a plain
    // reading, so no time advance is needed for the third collect.
    t.write("proc/sys/vm/overcommit_memory", "2\n");
    r.query->collect();
    EXPECT_DOUBLE_EQ(r.value(limit), 1000000.0 * 1024);  // strict mode: the kernel's limit
}

TEST(PerfTcp, SegmentRateAndConnectionCounts) {
    PerfTree t;
    // Builds the snmp file with the Tcp header line and a value line. Only ActiveOpens (30),
    // PassiveOpens (12), CurrEstab, InSegs and OutSegs vary or matter here.
    auto snmp = [](int in, int out, int estab) {
        return "Ip: Forwarding DefaultTTL\nIp: 1 64\n"
               "Tcp: RtoAlgorithm RtoMin RtoMax MaxConn ActiveOpens PassiveOpens AttemptFails EstabResets CurrEstab "
               "InSegs OutSegs RetransSegs InErrs OutRsts InCsumErrors\n"
               "Tcp: 1 200 120000 -1 30 12 1 2 " +
               std::to_string(estab) + " " + std::to_string(in) + " " + std::to_string(out) + " 0 0 0 0\n";
    };
    t.write("proc/net/snmp", snmp(1000, 2000, 5));
    Reader r(t);
    auto seg = r.add("\\TCPv4\\Segments/sec");
    auto est = r.add("\\TCPv4\\Connections Established");
    auto act = r.add("\\TCPv4\\Connections Active");
    auto pas = r.add("\\TCPv4\\Connections Passive");
    r.query->collect();
    t.write("proc/net/snmp", snmp(1300, 2100, 7));
    t.advance(4.0);
    r.query->collect();
    // Over 4 s, 300 segments came in and 100 went out: 400 / 4 = 100. Established is the current
    // CurrEstab, while Active and Passive report the opens count as read, not as a rate.
    EXPECT_DOUBLE_EQ(r.value(seg), 100.0);
    EXPECT_DOUBLE_EQ(r.value(est), 7.0);
    EXPECT_DOUBLE_EQ(r.value(act), 30.0);
    EXPECT_DOUBLE_EQ(r.value(pas), 12.0);
}

// Writes a diskstats line in the kernel's field order: device numbers, name, reads, merged reads
// (0), sectors read, ms reading, writes, merged writes (0), sectors written, ms writing, in
// flight, ms busy and weighted ms, then four zero fields.
std::string diskLine(int major, int minor, const char* name, long reads, long sectorsRead, long msRead, long writes,
                     long sectorsWritten, long msWritten, long inFlight, long busyMs, long weightedMs) {
    return std::to_string(major) + " " + std::to_string(minor) + " " + name + " " + std::to_string(reads) + " 0 " +
           std::to_string(sectorsRead) + " " + std::to_string(msRead) + " " + std::to_string(writes) + " 0 " +
           std::to_string(sectorsWritten) + " " + std::to_string(msWritten) + " " + std::to_string(inFlight) + " " +
           std::to_string(busyMs) + " " + std::to_string(weightedMs) + " 0 0 0 0\n";
}

// Only entries with a sys/block/NAME/device directory are physical disks. loop0 has none, and the
// partition vda1 has no sys/block entry, so the disks are vda and sdb. Each reading scales the
// counters by k, so going from k = 1 to 2 adds one copy of every figure.
TEST(PerfDisk, PhysicalDiskTotalOverRealDisks) {
    PerfTree t;
    t.mkdir("sys/block/vda/device");
    t.mkdir("sys/block/sdb/device");
    t.mkdir("sys/block/loop0");  // no device: not a physical disk
    auto stats = [&](long k) {
        return diskLine(7, 0, "loop0", 5 * k, 99999 * k, 9999 * k, 0, 0, 0, 0, 9999 * k, 9999 * k) +
               diskLine(254, 0, "vda", 10 * k, 100 * k, 200 * k, 20 * k, 400 * k, 300 * k, 1, 400 * k, 600 * k) +
               diskLine(254, 1, "vda1", 10 * k, 100 * k, 200 * k, 20 * k, 400 * k, 300 * k, 1, 400 * k, 600 * k) +
               diskLine(8, 16, "sdb", 0, 0, 0, 0, 0, 0, 0, 200 * k, 0);
    };
    t.write("proc/diskstats", stats(1));
    Reader r(t);
    auto diskTime = r.add("\\PhysicalDisk(_Total)\\% Disk Time");
    auto idle = r.add("\\PhysicalDisk(_Total)\\% Idle Time");
    auto readTime = r.add("\\PhysicalDisk(_Total)\\% Disk Read Time");
    auto queue = r.add("\\PhysicalDisk(_Total)\\Avg. Disk Queue Length");
    auto queueR = r.add("\\PhysicalDisk(_Total)\\Avg. Disk Read Queue Length");
    auto queueW = r.add("\\PhysicalDisk(_Total)\\Avg. Disk Write Queue Length");
    auto bytesR = r.add("\\PhysicalDisk(_Total)\\Disk Read Bytes/sec");
    auto bytes = r.add("\\PhysicalDisk(_Total)\\Disk Bytes/sec");
    auto all = r.add("\\PhysicalDisk(*)\\% Idle Time");
    r.query->collect();
    t.write("proc/diskstats", stats(2));
    t.advance(1.0);
    r.query->collect();
    // In 1000 ms: vda weighted 600, reading 200, writing 300, busy 400; sdb busy 200.
    EXPECT_DOUBLE_EQ(r.value(diskTime), 60.0);
    EXPECT_DOUBLE_EQ(r.value(idle), 70.0);  // mean of 60 and 80
    EXPECT_DOUBLE_EQ(r.value(readTime), 20.0);
    // Queue lengths are the weighted, read and write milliseconds divided by the 1000 ms elapsed:
    // 0.6, 0.2 and 0.3.
    EXPECT_DOUBLE_EQ(r.value(queue), 0.6);
    EXPECT_DOUBLE_EQ(r.value(queueR), 0.2);
    EXPECT_DOUBLE_EQ(r.value(queueW), 0.3);
    EXPECT_DOUBLE_EQ(r.value(bytesR), 100.0 * 512);
    // Read bytes are 100 sectors of 512 bytes, and total bytes are 100 read plus 400 written
    // sectors.
    EXPECT_DOUBLE_EQ(r.value(bytes), 500.0 * 512);
    auto items = r.array(all);
    ASSERT_EQ(items.size(), 3u);
    // Instances are listed by name, with _Total last.
    EXPECT_EQ(items[0].name, "sdb");
    EXPECT_DOUBLE_EQ(items[0].value, 80.0);
    EXPECT_EQ(items[1].name, "vda");
    EXPECT_EQ(items[2].name, "_Total");
}

// Logical disks are mount points matched to diskstats. / matches 254:1, which is vda1. /data disk
// has an anonymous device number, so it is matched through its source /dev/vda2, and \040 in
// mountinfo is a space. The bind mount of a file, proc, tmpfs and the squashfs mount on loop0 give
// no instance.
TEST(PerfDisk, LogicalDisksAreMountedBlockFileSystems) {
    PerfTree t;
    auto stats = [&](long k) {
        return diskLine(254, 0, "vda", 0, 0, 0, 0, 0, 0, 0, 0, 0) +
               diskLine(254, 1, "vda1", 1, 10 * k, 0, 0, 20 * k, 0, 0, 100 * k, 50 * k) +
               diskLine(254, 2, "vda2", 1, 30 * k, 0, 0, 0, 0, 0, 300 * k, 100 * k) +
               diskLine(7, 0, "loop0", 1, 30 * k, 0, 0, 0, 0, 0, 300 * k, 100 * k);
    };
    t.write("proc/diskstats", stats(1));
    t.write("proc/self/mountinfo",
            "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
            "28 1 254:1 / / rw,relatime - ext4 /dev/vda1 rw\n"
            "29 28 254:1 /etc/hosts /etc/hosts rw - ext4 /dev/vda1 rw\n"  // bind mount of a file
            "30 28 0:45 / /data\\040disk rw - btrfs /dev/vda2 rw\n"        // anonymous device number
            "31 28 0:26 / /tmp rw - tmpfs tmpfs rw\n"
            "32 28 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n");
    Reader r(t);
    auto rate = r.add("\\LogicalDisk(*)\\Disk Bytes/sec");
    auto idle = r.add("\\LogicalDisk(*)\\% Idle Time");
    auto one = r.add("\\LogicalDisk(/data disk)\\% Idle Time");
    PerfCounterHandle h;
    // tmpfs is not backed by a diskstats entry, so /tmp cannot be named as an instance.
    EXPECT_EQ(r.query->addCounter("\\LogicalDisk(/tmp)\\% Idle Time", h), PerfNoInstance);
    r.query->collect();
    t.write("proc/diskstats", stats(3));
    t.advance(2.0);
    // From k = 1 to 3 over 2 s, vda1 reads 20 more sectors and writes 40 more, giving 60 sectors
    // and 30 per second. vda2 reads 60 more sectors, also 30 per second. _Total adds them.
    r.query->collect();
    auto items = r.array(rate);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].name, "/");
    EXPECT_DOUBLE_EQ(items[0].value, 30.0 * 512);  // 60 sectors in 2 s
    EXPECT_EQ(items[1].name, "/data disk");
    EXPECT_DOUBLE_EQ(items[1].value, 30.0 * 512);
    EXPECT_EQ(items[2].name, "_Total");
    EXPECT_DOUBLE_EQ(items[2].value, 60.0 * 512);
    auto idles = r.array(idle);
    // vda1 was busy 200 ms of 2000 (90% idle) and vda2 600 ms (70% idle); _Total's 80 is their
    // mean.
    EXPECT_DOUBLE_EQ(idles[0].value, 90.0);  // 200 ms busy of 2000
    EXPECT_DOUBLE_EQ(idles[1].value, 70.0);
    EXPECT_DOUBLE_EQ(idles[2].value, 80.0);
    EXPECT_DOUBLE_EQ(r.value(one), 70.0);
}

// 1000 ms busy in 1000 ms with 3000 weighted ms would be 300% disk time; the percentage is capped,
// but the queue length of 3 is not.
TEST(PerfDisk, PercentagesAreCappedAt100) {
    PerfTree t;
    t.mkdir("sys/block/vda/device");
    t.write("proc/diskstats", diskLine(254, 0, "vda", 0, 0, 0, 0, 0, 0, 9, 0, 0));
    Reader r(t);
    auto diskTime = r.add("\\PhysicalDisk(_Total)\\% Disk Time");
    auto queue = r.add("\\PhysicalDisk(_Total)\\Avg. Disk Queue Length");
    r.query->collect();
    t.write("proc/diskstats", diskLine(254, 0, "vda", 0, 0, 0, 0, 0, 0, 9, 1000, 3000));
    t.advance(1.0);
    r.query->collect();
    EXPECT_DOUBLE_EQ(r.value(diskTime), 100.0);
    EXPECT_DOUBLE_EQ(r.value(queue), 3.0);
}

TEST(PerfProcess, InstancesPerProcessWithRatesAndSizes) {
    PerfTree t;
    // The numbers are not named, but the expectations show the fifth is the thread count, the
    // sixth the virtual size in bytes and the seventh the working set in 4096-byte pages.
    t.process(10, "worker", 100, 50, 4, 8192000, 1000);
    t.process(11, "worker", 0, 0, 1, 4096, 1);
    t.process(12, "gone", 0, 0, 1, 4096, 1);
    // The kernel stores at most 15 bytes of the name, so the full name is expected to come from
    // the first cmdline argument without its directory.
    t.process(13, "averyveryverylo", 0, 0, 1, 0, 0);  // 15 bytes: cut by the kernel
    t.write("proc/13/cmdline", std::string("/usr/bin/averyveryverylongname\0--x\0", 36));
    t.write("proc/10/io", "rchar: 1000\nwchar: 2000\nsyscr: 1\n");
    t.write("proc/10/fd/0", "");
    t.write("proc/10/fd/1", "");
    t.write("proc/10/fd/5", "");
    t.write("proc/stat", kStat1);  // not a process directory
    Reader r(t);
    auto pid = r.add("\\Process(*)\\ID Process");
    auto cpu = r.add("\\Process(*)\\% Processor Time");
    auto ws = r.add("\\Process(*)\\Working Set");
    auto vm = r.add("\\Process(*)\\Virtual Bytes");
    auto threads = r.add("\\Process(*)\\Thread Count");
    auto handles = r.add("\\Process(*)\\Handle Count");
    auto ioRead = r.add("\\Process(*)\\IO Read Bytes/sec");
    auto ioWrite = r.add("\\Process(*)\\IO Write Bytes/sec");
    auto second = r.add("\\Process(worker#1)\\ID Process");
    r.query->collect();
    // Process 10 gains 30 + 20 = 50 ticks, 0.5 s of CPU, which implies 100 ticks a second; its
    // thread count rises to 5 and its working set doubles.
    t.process(10, "worker", 130, 70, 5, 8192000, 2000);  // +50 ticks = 0.5 s of CPU
    t.write("proc/10/io", "rchar: 5000\nwchar: 2000\n");
    t.remove("proc/12");                                   // ended between the readings
    t.process(11, "worker", 0, 0, 1, 4096, 1, 999999);    // pid reused by a new process
    t.process(14, "fresh", 10, 0, 1, 4096, 1);           // started between the readings
    t.advance(2.0);
    r.query->collect();

    auto names = [](const std::vector<PerfItem>& items) {
        std::vector<std::string> n;
        for (auto& i : items) n.push_back(i.name);
        return n;
    };
    auto pids = r.array(pid);
    // Sorted before comparing, since the test does not fix the order of process instances.
    std::vector<std::string> expected = {"worker", "worker", "averyveryverylongname", "fresh", "_Total"};
    std::vector<std::string> got = names(pids);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    // Finds an item by the pid held at the same index in the ID Process array, which relies on
    // every counter listing instances in the same order.
    auto find = [&](const std::vector<PerfItem>& items, double wantPid) {
        for (size_t i = 0; i < pids.size(); ++i)
            if (pids[i].value == wantPid) return items[i].value;
        ADD_FAILURE() << "pid " << wantPid;
        return -1.0;
    };
    auto cpus = r.array(cpu);
    // 0.5 s of CPU in 2 s of elapsed time is 25%.
    EXPECT_DOUBLE_EQ(find(cpus, 10), 25.0);  // 0.5 s in 2 s
    EXPECT_DOUBLE_EQ(find(cpus, 11), 0.0);
    EXPECT_DOUBLE_EQ(find(cpus, 14), 0.0);  // no earlier reading: 0
    EXPECT_DOUBLE_EQ(find(r.array(ws), 10), 2000.0 * 4096);
    EXPECT_DOUBLE_EQ(find(r.array(vm), 10), 8192000.0);
    EXPECT_DOUBLE_EQ(find(r.array(threads), 10), 5.0);
    // Process 10 has three fd entries; process 11 has no fd directory, which counts as 0 handles.
    EXPECT_DOUBLE_EQ(find(r.array(handles), 10), 3.0);
    EXPECT_DOUBLE_EQ(find(r.array(handles), 11), 0.0);  // fd not readable: 0
    // rchar rises by 4000 in 2 s, while wchar is unchanged.
    EXPECT_DOUBLE_EQ(find(r.array(ioRead), 10), 2000.0);
    EXPECT_DOUBLE_EQ(find(r.array(ioWrite), 10), 0.0);
    // worker#1 is the second worker, pid 11.
    EXPECT_DOUBLE_EQ(r.value(second), 11.0);
    // _Total is the sum, its ID Process 0.
    EXPECT_EQ(pids.back().name, "_Total");
    EXPECT_DOUBLE_EQ(pids.back().value, 0.0);
    // The live processes are 10, 11, 13 and 14; their thread counts sum to 8.
    EXPECT_DOUBLE_EQ(r.array(threads).back().value, 5 + 1 + 1 + 1);
}

TEST(PerfNetwork, InterfacesWithoutLoopback) {
    PerfTree t;
    // Builds the dev file with lo, eth0 and tun0. eth0's receive errors are 2, and its receive
    // drops and both byte counts are parameters.
    auto dev = [](long rx, long tx, long drops) {
        return "Inter-|   Receive                                                |  Transmit\n"
               " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo "
               "colls carrier compressed\n"
               "    lo:    3267      29    0    0    0     0          0         0     3267      29    0    0    0     "
               "0       0          0\n"
               "  eth0: " +
               std::to_string(rx) + " 100 2 " + std::to_string(drops) + " 0 0 0 0 " + std::to_string(tx) +
               " 50 0 0 0 0 0 0\n"
               "  tun0: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    };
    t.write("proc/net/dev", dev(1000, 500, 3));
    t.write("sys/class/net/lo/type", "772\n");
    t.write("sys/class/net/eth0/type", "1\n");
    t.write("sys/class/net/eth0/speed", "1000\n");
    t.write("sys/class/net/eth0/statistics/rx_nohandler", "4\n");
    t.write("sys/class/net/tun0/type", "65534\n");
    t.write("sys/class/net/tun0/speed", "-1\n");
    Reader r(t);
    auto total = r.add("\\Network Interface(*)\\Bytes Total/sec");
    auto sent = r.add("\\Network Interface(*)\\Bytes Sent/sec");
    auto bw = r.add("\\Network Interface(*)\\Current Bandwidth");
    auto queue = r.add("\\Network Interface(*)\\Output Queue Length");
    auto discarded = r.add("\\Network Interface(*)\\Packets Received Discarded");
    auto errors = r.add("\\Network Interface(*)\\Packets Received Errors");
    auto unknown = r.add("\\Network Interface(*)\\Packets Received Unknown");
    PerfCounterHandle h;
    // The network object has no _Total instance, so naming it fails.
    EXPECT_EQ(r.query->addCounter("\\Network Interface(_Total)\\Bytes Total/sec", h), PerfNoInstance);
    r.query->collect();
    t.write("proc/net/dev", dev(9000, 2500, 5));
    t.advance(4.0);
    r.query->collect();
    auto items = r.array(total);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "eth0");
    // eth0 received 8000 and sent 2000 bytes in 4 s: 10000 / 4 = 2500 total and 2000 / 4 = 500
    // sent. lo is absent from the list.
    EXPECT_DOUBLE_EQ(items[0].value, 2500.0);  // 10000 bytes in 4 s
    EXPECT_EQ(items[1].name, "tun0");
    EXPECT_DOUBLE_EQ(r.array(sent)[0].value, 500.0);
    // The speed file holds 1000, reported as 1e9; tun0's -1 comes out as 0.
    EXPECT_DOUBLE_EQ(r.array(bw)[0].value, 1e9);
    EXPECT_DOUBLE_EQ(r.array(bw)[1].value, 0.0);
    EXPECT_DOUBLE_EQ(r.array(queue)[0].value, 0.0);
    // Discarded and error counts are the current drop and errs values, not rates. Unknown comes
    // from rx_nohandler, and tun0 has no such file, so it reports 0.
    EXPECT_DOUBLE_EQ(r.array(discarded)[0].value, 5.0);
    EXPECT_DOUBLE_EQ(r.array(errors)[0].value, 2.0);
    EXPECT_DOUBLE_EQ(r.array(unknown)[0].value, 4.0);
    EXPECT_DOUBLE_EQ(r.array(unknown)[1].value, 0.0);
}

}  // namespace
}  // namespace usorn
