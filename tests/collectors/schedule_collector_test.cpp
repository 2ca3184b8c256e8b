/*
 * Drives collectTaskFolder through a fake task service that can fail while connecting, opening the
 * folder or listing tasks. Each test checks the table it builds: one record per task keyed from
 * 0001, the folder path, state words, times, task text, and the lines printed to stdout. The
 * fixture parses two definitions in SetUp, and its collect wrapper captures stdout around each
 * call so the tests can compare the printed text. Further tests check the registry entries for the
 * schedule and ps kinds and that PSCollector yields no table. The last ones run the real collector
 * and the program binary on this machine, and skip when it has no jobs.
 */
#include "collectors/schedule_collector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <string>

#include "collectors/collector_registry.h"
#include "collectors/ps_collector.h"
#include "engine/metric_def.h"
#include "platform/fixed_time_zone.h"
#include "platform/process_runner.h"

namespace usorn {
namespace {

// UserSchedule declares all six fields. Partial declares name and state plus owner, which the
// collector does not fill. The script text is the folder path the collector asks for.
const char* const kScheduleDefs =
    "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n"
    "<metrics>\n"
    "  <metric id=\"UserSchedule\" type=\"schd\" desc=\"计划任务信息\">\n"
    "    <script>\\</script>\n"
    "    <fields><field name=\"path\"/><field name=\"name\"/><field name=\"state\"/>"
    "<field name=\"lasttime\"/><field name=\"nexttime\"/><field name=\"xml\"/></fields>\n"
    "  </metric>\n"
    "  <metric id=\"Partial\" type=\"schd\">\n"
    "    <script>\\</script>\n"
    "    <fields><field name=\"name\"/><field name=\"owner\"/><field name=\"state\"/></fields>\n"
    "  </metric>\n"
    "</metrics>\n";

// A task service that answers from a list, or fails at one step.
struct FakeTaskService : ITaskService {
    // A nonzero value is returned from connect as the failure code.
    uint32_t connectError = 0;
    // A nonzero value makes getFolder write it to error and return null.
    uint32_t folderError = 0;
    // Makes getTasks report error 5 and return no list.
    bool listFails = false;
    std::vector<ScheduledTask> tasks;
    // askedPath and askedHidden record what the collector requested, so tests can check it
    // afterwards.
    std::string askedPath;
    bool askedHidden = false;

    struct Folder : ITaskFolder {
        FakeTaskService& owner;
        // Folder keeps a reference to its service, so the service must outlive every folder it
        // hands out.
        explicit Folder(FakeTaskService& o) : owner(o) {}
        std::optional<std::vector<ScheduledTask>> getTasks(bool includeHidden, uint32_t& error) override {
            owner.askedHidden = includeHidden;
            if (owner.listFails) {
                error = 5;
                return std::nullopt;
            }
            return owner.tasks;
        }
    };
    uint32_t connect() override { return connectError; }
    std::unique_ptr<ITaskFolder> getFolder(const std::string& path, uint32_t& error) override {
        askedPath = path;
        error = folderError;
        if (folderError != 0) return nullptr;
        return std::make_unique<Folder>(*this);
    }
};

ScheduledTask task(const char* name, TaskState state, std::optional<time_t> last, std::optional<time_t> next,
                   const char* definition) {
    ScheduledTask t;
    t.name = name;
    t.state = state;
    t.lastRunTime = last;
    t.nextRunTime = next;
    t.definition = definition;
    return t;
}

class ScheduleCollectorTest : public FixedTimeZone {
protected:
    void SetUp() override {
        FixedTimeZone::SetUp();
        ASSERT_TRUE(loadMetricDefs(kScheduleDefs, defs));
    }
    // findMetricDef's result is dereferenced without a check, so the id must be one of the two in
    // kScheduleDefs.
    const MetricDef& def(const char* id) { return *findMetricDef(defs, id); }

    // Runs the collector on the fake and keeps what it wrote to stdout.
    std::unique_ptr<MetricTable> collect(const MetricDef& d, ITaskService* service, uint32_t createError = 0) {
        testing::internal::CaptureStdout();
        // createError is the code printed when no service is given, as the failure cases show.
        std::unique_ptr<MetricTable> table = collectTaskFolder(d, service, createError);
        output = testing::internal::GetCapturedStdout();
        return table;
    }

    MetricDefs defs;
    FakeTaskService service;
    std::string output;
};

TEST_F(ScheduleCollectorTest, OneRecordPerTaskKeyedFromOne) {
    service.tasks.push_back(task("/etc/crontab:4", TaskState::Ready, at("2026-12-13 07:17:01 +0100"),
                                 at("2026-12-13 08:17:00 +0100"), "17 * * * * root run-parts /etc/cron.hourly"));
    // The hidden task is still listed, because the collector asks for hidden tasks.
    ScheduledTask hidden = task("/etc/cron.d/php.dpkg-old:1", TaskState::Disabled, std::nullopt, std::nullopt, "9 * * * * root x");
    hidden.hidden = true;
    service.tasks.push_back(hidden);
    service.tasks.push_back(task("apt-daily.timer", TaskState::Running, at("2026-07-01 06:00:00 +0200"),
                                 at("1969-12-31 23:59:59 +0000"), "[Timer]\nOnCalendar=daily\n"));

    std::unique_ptr<MetricTable> table = collect(def("UserSchedule"), &service);
    ASSERT_TRUE(table);
    EXPECT_EQ(output, "Task count=3\n");
    EXPECT_EQ(service.askedPath, "\\");
    EXPECT_TRUE(service.askedHidden);
    EXPECT_EQ(table->id, "UserSchedule");

    struct Row {
        const char* key;
        const char* name;
        const char* state;
        const char* last;
        const char* next;
    } rows[] = {
        {"0001", "/etc/crontab:4", "ready", "2026-12-13 07:17:01", "2026-12-13 08:17:00"},
        {"0002", "/etc/cron.d/php.dpkg-old:1", "disabled", "", ""},                     // unknown times
        {"0003", "apt-daily.timer", "running", "2026-07-01 06:00:00", ""},  // before 1970: empty
    };
    // There is exactly one record per task, keyed "0001" to "0003" in list order.
    ASSERT_EQ(table->records.size(), std::size(rows));
    for (const Row& row : rows) {
        const MetricRecord* r = table->findRecord(row.key);
        ASSERT_TRUE(r) << row.key;
        // Every record's path is the folder path that was asked for.
        EXPECT_EQ(r->valueOf("path"), "\\");
        EXPECT_EQ(r->valueOf("name"), row.name);
        EXPECT_EQ(r->valueOf("state"), row.state);
        EXPECT_EQ(r->valueOf("lasttime"), row.last);
        EXPECT_EQ(r->valueOf("nexttime"), row.next);
        ASSERT_TRUE(r->findField("lasttime")) << "an unknown time is an empty value, not a missing field";
    }
    EXPECT_EQ(table->findRecord("0001")->valueOf("xml"), "17 * * * * root run-parts /etc/cron.hourly");
    EXPECT_EQ(table->findRecord("0003")->valueOf("xml"), "[Timer]\nOnCalendar=daily");  // trailing LF trimmed
}

TEST_F(ScheduleCollectorTest, StateWords) {
    const std::pair<TaskState, const char*> words[] = {
        {TaskState::Unknown, "unknown"}, {TaskState::Disabled, "disabled"}, {TaskState::Queued, "queqed"},
        {TaskState::Ready, "ready"},     {TaskState::Running, "running"},   {static_cast<TaskState>(9), "unknown"},
    };
    // Each known state has its word; a value outside the enum maps to "unknown".
    for (const auto& [state, word] : words) EXPECT_STREQ(taskStateWord(state), word);
}

TEST_F(ScheduleCollectorTest, OnlyFieldsTheDefinitionDeclares) {
    service.tasks.push_back(task("a.timer", TaskState::Ready, std::nullopt, std::nullopt, "x"));
    std::unique_ptr<MetricTable> table = collect(def("Partial"), &service);
    ASSERT_TRUE(table);
    const MetricRecord* r = table->findRecord("0001");
    ASSERT_TRUE(r);
    // Only name and state are written. owner is declared, but the collector supplies no such
    // value, so the field is absent rather than empty.
    EXPECT_EQ(r->fields.size(), 2u);
    EXPECT_EQ(r->valueOf("name"), "a.timer");
    EXPECT_EQ(r->valueOf("state"), "ready");
    EXPECT_FALSE(r->findField("owner"));
}

TEST_F(ScheduleCollectorTest, TaskWithoutNameKeepsKeyAndPath) {
    ScheduledTask nameless = task("x", TaskState::Ready, at("2026-12-13 07:00:00 +0100"), std::nullopt, "def");
    nameless.name.reset();
    service.tasks.push_back(nameless);
    std::unique_ptr<MetricTable> table = collect(def("UserSchedule"), &service);
    ASSERT_TRUE(table);
    const MetricRecord* r = table->findRecord("0001");
    ASSERT_TRUE(r);
    // With no name, the record keeps only its key and path. State, last time and xml are dropped
    // even though the task has them.
    ASSERT_EQ(r->fields.size(), 1u);
    EXPECT_EQ(r->valueOf("path"), "\\");
}

TEST_F(ScheduleCollectorTest, LegacyTextIsDecoded) {
    // "备份" in GB2312 in a crontab comment-free command line.
    service.tasks.push_back(task("job", TaskState::Ready, std::nullopt, std::nullopt, "0 1 * * * /bin/\xB1\xB8\xB7\xDD"));
    std::unique_ptr<MetricTable> table = collect(def("UserSchedule"), &service);
    ASSERT_TRUE(table);
    // The definition's non-UTF-8 bytes come out as UTF-8 text in xml.
    EXPECT_EQ(table->findRecord("0001")->valueOf("xml"), "0 1 * * * /bin/备份");
}

TEST_F(ScheduleCollectorTest, FailuresGiveNoTable) {
    struct Case {
        const char* what;
        bool noService;
        uint32_t connectError;
        uint32_t folderError;
        bool listFails;
        bool empty;
        const char* output;
    } cases[] = {
        {"service", true, 0, 0, false, false, "Failed to CoCreate an instance of the TaskService class: 1f"},
        {"connect", false, 0x2a, 0, false, false, "ITaskService::Connect failed: 2a"},
        {"folder", false, 0, 2, false, false, "Cannot get Root Folder pointer: 2"},
        {"listing", false, 0, 0, true, false, ""},
        {"empty folder", false, 0, 0, false, true, "\nNo Tasks find."},
    };
    // Error codes are printed in lowercase hex without a prefix: 0x1f as "1f", 0x2a as "2a". A
    // listing failure prints nothing, and the empty-folder message has no final newline.
    for (const Case& c : cases) {
        FakeTaskService fake;
        fake.connectError = c.connectError;
        fake.folderError = c.folderError;
        fake.listFails = c.listFails;
        // Every failing case except the empty one still has a task, so a null table there comes
        // from the failing step, not from an empty list.
        if (!c.empty) fake.tasks.push_back(task("a", TaskState::Ready, std::nullopt, std::nullopt, ""));
        EXPECT_FALSE(collect(def("UserSchedule"), c.noService ? nullptr : &fake, 0x1f)) << c.what;
        EXPECT_EQ(output, c.output) << c.what;
    }
}

TEST_F(ScheduleCollectorTest, RegistryHoldsScheduleAndSecurityCollectors) {
    ICollector* schedule = CollectorRegistry::instance().find(KindSchd);
    ICollector* ps = CollectorRegistry::instance().find(KindPs);
    ASSERT_TRUE(schedule);
    ASSERT_TRUE(ps);
    // Each kind maps to an object of the matching collector class.
    EXPECT_TRUE(dynamic_cast<ScheduleCollector*>(schedule));
    EXPECT_TRUE(dynamic_cast<PSCollector*>(ps));
}

TEST_F(ScheduleCollectorTest, SecurityQueryKindCollectsNothing) {
    MetricDefs psDefs;
    // The loader accepts the other element names used here for the root and the field.
    ASSERT_TRUE(loadMetricDefs("<m><metric id='p' type='ps'><script>x</script><fields><f name='a'/></fields></metric></m>",
                               psDefs));
    PSCollector collector;
    // PSCollector's lifecycle calls all succeed, yet collect yields no table for a ps definition.
    EXPECT_TRUE(collector.prepare());
    EXPECT_EQ(collector.isReady(), 1);
    EXPECT_FALSE(collector.collect(*findMetricDef(psDefs, "p")));
    EXPECT_TRUE(collector.release());
}

// This machine's own jobs: whatever it holds, every record is well formed.
TEST_F(ScheduleCollectorTest, ListsThisMachine) {
    ScheduleCollector collector;
    testing::internal::CaptureStdout();
    std::unique_ptr<MetricTable> table = collector.collect(def("UserSchedule"));
    output = testing::internal::GetCapturedStdout();
    // On a live machine, no table means no jobs, and the same message as the fake's empty folder
    // must be printed before the test skips.
    if (!table) {
        EXPECT_EQ(output, "\nNo Tasks find.");
        GTEST_SKIP() << "this machine has no scheduled jobs";
    }
    EXPECT_EQ(output, "Task count=" + std::to_string(table->records.size()) + "\n");
    size_t i = 1;
    for (const auto& [key, record] : table->records) {
        // Keys run from recordKey(1) upward in order, with no gaps.
        EXPECT_EQ(key, recordKey(i++));
        EXPECT_EQ(record->valueOf("path"), "\\");
        EXPECT_FALSE(record->valueOf("name").empty());
        const std::string state = record->valueOf("state");
        EXPECT_TRUE(state == "ready" || state == "disabled" || state == "running" || state == "unknown") << state;
        for (const char* time : {"lasttime", "nexttime"}) {
            const std::string text = record->valueOf(time);
            // A time is either empty or 19 characters, the length of "YYYY-MM-DD HH:MM:SS".
            EXPECT_TRUE(text.empty() || text.size() == 19) << text;
        }
    }
}

}  // namespace
}  // namespace usorn

namespace usorn {
namespace {

// The catalogue's definition run through the program, on this machine.
TEST(ScheduleCollectorLive, MetricUserScheduleListsTheMachine) {
    // The program is run with the metric command and its output captured; an empty optional means
    // it could not be run at all.
    std::optional<CapturedRun> run = runCaptured(std::vector<std::string>{USORN_BINARY, "metric", "UserSchedule"});
    ASSERT_TRUE(run);
    if (run->output.find("no metric definition") != std::string::npos) GTEST_SKIP() << "catalogue without UserSchedule";
    if (run->output.find("No Tasks find.") != std::string::npos) GTEST_SKIP() << "this machine has no scheduled jobs";
    ASSERT_EQ(run->exitCode, 0) << run->output;
    // rfind with start 0 matches only at the beginning, so this checks that the output starts with
    // the task count.
    EXPECT_EQ(run->output.rfind("Task count=", 0), 0u) << run->output;
    // The header pads ID to six characters and each other column name to twelve, separated by
    // commas.
    EXPECT_NE(run->output.find("\nID    ,path        ,name        ,state       ,lasttime    ,nexttime    ,xml"),
              std::string::npos)
        << run->output;
    // The first record's key and the root path are padded to the same widths.
    EXPECT_NE(run->output.find("\n0001  ,\\           ,"), std::string::npos) << run->output;
}

}  // namespace
}  // namespace usorn
