/*
 * Runs the service main loop against a simulated clock, scripted sleeps, fixed-value collectors
 * and a two-metric catalogue, then checks inspections, monitoring data and the service log. The
 * sleep hook advances the clock, so a full day of polling passes in moments. The loop ends at the
 * first poll of the next day or on SIGTERM, calling the restart hook either way. Engines come from
 * makeEngine and share the registry, settings and temporary directory.
 */
#include "monitor/service_host.h"

#include <gtest/gtest.h>

#include <csignal>

#include "../engine/temp_dir.h"
#include "collectors/collector_registry.h"
#include "engine/check_data.h"
#include "engine/check_service.h"
#include "engine/metric_def.h"

namespace usorn {
namespace {

using test::readFile;
using test::TempDir;

// TotalPDH gives the monitoring block. Win32_ComputerSystem supplies TotalPhysicalMemory, whose
// value 16303 ends up as the memory line that opens the data file.
const char* const kCatalogue = R"(<?xml version="1.0" encoding="UTF-8"?>
<metrics>
  <metric id="TotalPDH" type="pdh" desc="总体性能" isCollect="0">
    <fields><field name="CPUUsage" type="string"/><field name="MEMFree" type="string"/></fields></metric>
  <metric id="Win32_ComputerSystem" type="pdh" isCollect="0">
    <fields><field name="TotalPhysicalMemory" type="string"/></fields></metric>
</metrics>
)";

// Counters with fixed values; the computer's memory comes from it as well.
class StandInCounters : public ICollector {
public:
    // Counts prepare calls; the SIGTERM run expects three, matching the three blocks it writes.
    int prepared = 0;
    bool prepare() override {
        ++prepared;
        return true;
    }
    std::unique_ptr<MetricTable> collect(const MetricDef& def) override {
        auto table = std::make_unique<MetricTable>(def);
        table->createTime = "2024-05-01 10:00:03";
        auto record = std::make_unique<MetricRecord>();
        record->key = "0000";
        for (const auto& fieldDef : def.fields) {
            auto field = std::make_unique<MetricField>(*fieldDef);
            // Every field reads 7 except the memory total, so a TotalPDH row is 0,7,7.
            field->value = fieldDef->name == "TotalPhysicalMemory" ? "16303" : "7";
            record->setField(std::move(field));
        }
        table->addRecord(std::move(record));
        return table;
    }
};

// Every other kind: nothing to collect.
class Idle : public ICollector {
public:
    // Returning nullptr means a kind with nothing to collect, so no block is written for it.
    std::unique_ptr<MetricTable> collect(const MetricDef&) override { return nullptr; }
};

std::time_t localTime(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

class ServiceRun : public testing::Test {
protected:
    void SetUp() override {
        // The stop flag is process-wide, so it is cleared before and after each run to keep one
        // test's stop request out of the next.
        serviceStopRequested().store(false);
        // Idle first fills every kind from KindWmi to KindProc, then the pdh slot is replaced. The
        // registry owns counters; the raw pointer only lets the test read prepared.
        for (int kind = KindWmi; kind <= KindProc; ++kind)
            registry.set(static_cast<MetricKind>(kind), std::make_unique<Idle>());
        counters = new StandInCounters;
        registry.set(KindPdh, std::unique_ptr<ICollector>(counters));
        options.programDir = dir.path();
        options.serviceLog = dir.file("veySornSVC.log");
        // Every sleep step moves the clock one second on at once.
        options.now = [this] { return clock; };
        // Only whole seconds of a span move the clock: 1500 ms adds 1, since the division
        // truncates.
        options.sleep = [this](std::chrono::milliseconds span) { clock += span.count() / 1000; };
        // Each call builds a new engine from the catalogue text, reading settings from the shared
        // map, with its settings file and log in the temporary directory.
        options.makeEngine = [this] {
            CheckServiceSetup setup;
            setup.definitionTexts = std::vector<std::string>{kCatalogue};
            setup.settings = &settings;
            setup.settingsPath = dir.file("sorn.xml");
            setup.serviceLogPath = dir.file("veySornSVC.log");
            setup.collectors = &registry;
            return std::make_unique<CCheckService>(setup);
        };
    }
    void TearDown() override { serviceStopRequested().store(false); }

    std::string log() const { return readFile(dir.file("veySornSVC.log")); }

    TempDir dir;
    CollectorRegistry registry;
    StandInCounters* counters = nullptr;
    SettingsMap settings;
    std::time_t clock = 0;
    ServiceHostOptions options;
};

struct RunCase {
    const char* schedule;
    int year, month, day, hour, minute;
    int inspections;
};

class ServiceDay : public ServiceRun, public testing::WithParamInterface<RunCase> {};

// The process lives until the first poll of the next day; an inspection
// runs once however many polls fall into its hour.
TEST_P(ServiceDay, InspectsOnceOnItsDayThenLeavesAtMidnight) {
    const RunCase& c = GetParam();
    // The schedule text reaches the engine through the shared settings map before the run starts.
    settings["schedule"] = c.schedule;
    // Each case starts ten minutes to an hour before the scheduled hour on the chosen day, so the
    // run crosses that hour and then the rest of the day.
    clock = localTime(c.year, c.month, c.day, c.hour, c.minute);
    int polls = 0;
    int inspections = 0;
    std::tm inspectedAt{};
    options.poll = [&polls](CCheckService&) { ++polls; };
    options.inspection = [&](CCheckService&) {
        ++inspections;
        // Records the local time of the inspection so the test can check it happened on the
        // starting day.
        localtime_r(&clock, &inspectedAt);
    };
    bool restarted = false;
    options.restart = [&restarted] { restarted = true; };
    EXPECT_EQ(runServiceMain(options), 0);

    EXPECT_EQ(inspections, c.inspections);
    if (inspections) {
        EXPECT_EQ(inspectedAt.tm_mday, c.day);
    }
    std::tm end{};
    localtime_r(&clock, &end);
    // The loop must end just after midnight of the next day, with over a hundred polls on the way.
    EXPECT_EQ(end.tm_hour, 0);
    EXPECT_GT(polls, 100);
    EXPECT_TRUE(restarted);
    std::string text = log();
    EXPECT_NE(text.find(" 服务启动,nSchedule=:"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - std::string(" 服务停止\r\n").size()), " 服务停止\r\n");
}

// A 1 March start gives no inspection, since plan 1 fires on the 14th. 28 February fires plan 4
// only in 2023, when it is the month's last day. The trailing space makes the text unknown, so
// plan 0 never inspects.
INSTANTIATE_TEST_SUITE_P(Plans, ServiceDay,
                         testing::Values(RunCase{"每月初凌晨3点", 2024, 3, 14, 2, 50, 1},
                                         RunCase{"每月初凌晨3点", 2024, 3, 1, 2, 50, 0},
                                         RunCase{"每月末中午12点", 2023, 2, 28, 11, 0, 1},
                                         RunCase{"每月末中午12点", 2024, 2, 28, 11, 0, 0},
                                         RunCase{"每月末中午12点 ", 2023, 2, 28, 11, 0, 0}));

TEST_F(ServiceRun, SigtermEndsARunThatWroteMonitoringBlocks) {
    // Real handlers are installed, so the SIGTERM raised below reaches the service's stop handling
    // instead of ending the test process.
    ASSERT_TRUE(installServiceStopHandlers());
    clock = localTime(2024, 5, 1, 10, 0);
    int steps = 0;
    // Every step here adds one second whatever the span, and the 75th step raises SIGTERM.
    options.sleep = [this, &steps](std::chrono::milliseconds) {
        clock += 1;
        if (++steps == 75) std::raise(SIGTERM);  // during the third wait
    };
    bool restarted = false;
    options.restart = [&restarted] { restarted = true; };
    EXPECT_EQ(runServiceMain(options), 0);

    EXPECT_TRUE(restarted);
    // Three rounds ran before the stop: prepare was called three times, and three identical blocks
    // follow a single memory line.
    EXPECT_EQ(counters->prepared, 3);
    std::string data = readFile(dir.file("monData2024-05-01.log"));
    std::string block = "2024-05-01 10:00:03 TotalPDH\r\n0,7,7\r\n";
    EXPECT_EQ(data, "16303\r\n" + block + block + block);
    std::string text = log();
    // No schedule was set, so the start line shows plan 0, and the cleanup found no old data file
    // to delete.
    EXPECT_NE(text.find(" 服务启动,nSchedule=:0\r\n"), std::string::npos);
    EXPECT_NE(text.find(" deleteOldDataFile:0\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - std::string(" 服务停止\r\n").size()), " 服务停止\r\n");
}

}  // namespace
}  // namespace usorn
