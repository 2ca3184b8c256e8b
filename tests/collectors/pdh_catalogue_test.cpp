// The performance-counter definitions of the catalogue, run on this machine.
#include <gtest/gtest.h>

#include "platform/process_info.h"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "collectors/pdh_collector.h"
#include "platform/resources.h"

namespace usorn {
namespace {

// The EXPECTs record a failure but still return, possibly empty, so a test can fail on its own
// checks rather than crash.
MetricDefs counterDefinitions() {
    MetricDefs defs;
    std::optional<std::string_view> text = findResource("MDF", 157);
    EXPECT_TRUE(text.has_value());
    if (text) {
        EXPECT_TRUE(loadMetricDefs(*text, defs));
    }
    return defs;
}

// Checks the definition is a PDH kind, then collects with count 2 and interval 200 set before the
// collect call.
std::unique_ptr<MetricTable> run(const MetricDefs& defs, const std::string& id) {
    const MetricDef* def = findMetricDef(defs, id);
    EXPECT_NE(def, nullptr) << id;
    if (!def) return nullptr;
    EXPECT_EQ(def->kind, KindPdh);
    PDHCollector collector;
    collector.configure({{"count", "2"}, {"interval", "200"}});
    return collector.collect(*def);
}

// strtod yields 0 for text it cannot read, so an empty value still passes the lower bounds below.
double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Reads "name value unit" triples and returns the value divided by 1024, or -1 when the key is
// absent.
double meminfoMiB(const char* key) {
    std::ifstream in("/proc/meminfo");
    std::string name, unit;
    double kb = 0;
    while (in >> name >> kb >> unit)
        if (name == key) return kb / 1024;
    return -1;
}

TEST(PDHCatalogue, TotalPDHHasEveryFieldWithPlausibleValues) {
    MetricDefs defs = counterDefinitions();
    auto table = run(defs, "TotalPDH");
    ASSERT_NE(table, nullptr);
    const MetricRecord* rec = table->findRecord("0");
    ASSERT_NE(rec, nullptr);
    for (const std::string& name : table->fieldNames) EXPECT_NE(rec->findField(name), nullptr) << name;
    for (const char* name : {"CPUUsage", "CPUIdle", "CPUUser", "DiskTime", "DiskIdle"}) {
        EXPECT_GE(number(rec->valueOf(name)), 0.0) << name;
        EXPECT_LE(number(rec->valueOf(name)), 100.0) << name;
    }
    // Usage and idle must sum to 100 within 0.02.
    EXPECT_NEAR(number(rec->valueOf("CPUUsage")) + number(rec->valueOf("CPUIdle")), 100.0, 0.02);
    double available = meminfoMiB("MemAvailable:");
    // Allows 10 percent of the available figure plus 1 as slack.
    EXPECT_NEAR(number(rec->valueOf("MEMFree")), available, available * 0.1 + 1);  // other work goes on meanwhile
    EXPECT_GT(number(rec->valueOf("MEMLimit")), 0.0);
}

TEST(PDHCatalogue, ProcessTableHoldsThisProcessUnderANumberedKey) {
    MetricDefs defs = counterDefinitions();
    auto table = run(defs, "process");
    ASSERT_NE(table, nullptr);
    const MetricRecord* self = table->findRecordByField("PID", std::to_string(::getpid()));
    std::string comm;
    std::getline(std::ifstream("/proc/self/comm"), comm);
    // Records are keyed by name and number, renumbered at every reading; while
    // another process of this name starts or ends (a parallel test run), one
    // record folds samples of two processes and no PID matches exactly.
    if (!self && usorn::findProcessesByName(usorn::processImageName(::getpid())).size() > 1)
        GTEST_SKIP() << "another process shares this test's name";
    ASSERT_NE(self, nullptr);
    // The key must start with the process's comm name and have '#' three characters from its end,
    // before a two-character number.
    EXPECT_EQ(self->key.rfind(comm, 0), 0u) << self->key;
    ASSERT_GE(self->key.size(), 3u);
    EXPECT_EQ(self->key[self->key.size() - 3], '#') << self->key;
    EXPECT_GE(number(self->valueOf("Thread")), 1.0);
    EXPECT_GT(number(self->valueOf("Handle")), 0.0);
    // The _Total aggregate must not appear under a numbered key.
    EXPECT_EQ(table->findRecord("_Total#01"), nullptr);
}

TEST(PDHCatalogue, DiskAndNetworkTablesLeaveOutTotalAndLoopback) {
    MetricDefs defs = counterDefinitions();
    auto disks = run(defs, "driver");
    ASSERT_NE(disks, nullptr);
    EXPECT_EQ(disks->findRecord("_Total"), nullptr);
    for (const auto& [key, rec] : disks->records) {
        // Every disk record is keyed by a path starting with '/', and none may report more than
        // 100.
        EXPECT_EQ(key[0], '/') << key;  // mount points
        EXPECT_LE(number(rec->valueOf("DiskTimeI")), 100.0);
    }
    auto nets = run(defs, "NetworkInterface");
    ASSERT_NE(nets, nullptr);
    // No loopback record may appear.
    EXPECT_EQ(nets->findRecord("lo"), nullptr);
}

}  // namespace
}  // namespace usorn
