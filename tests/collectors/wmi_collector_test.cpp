/*
 * Tests WMICollector and buildWmiQuery. Most tests give the collector a locator factory over an
 * in-memory catalogue with one class, Test_Thing, whose three objects carry one property of each
 * value type. Those tests check value conversion, filtering and column selection, what failures
 * print, the namespace choice by subtype, the prepare/release cycle and the days setting. The
 * query-text tests build queries for a fixed instant under a ScopedTimeZone to check how the time
 * parameter is written. The last test reads error and warning events from a fixture syslog through
 * the seven-day and ten-day windows.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "collectors/wmi_collector.h"
#include "engine/metric_def.h"

using namespace usorn;

namespace {

// A namespace with one class whose three objects carry one property of every
// variant type.
WmiCatalogue testCatalogue() {
    WmiClassDef thing;
    thing.name = "Test_Thing";
    thing.properties = {"Name", "Flag", "Strings", "Count", "Byte", "Size", "Nothing"};
    thing.enumerate = [props = thing.properties](const SystemSource&, const WmiSink& sink) {
        for (int i = 1; i <= 3; ++i) {
            WmiObject object("Test_Thing");
            // The leading spaces and trailing "\r\n" are trimmed in the record, giving "thing 3".
            object.put("Name", WmiValue::string("  thing " + std::to_string(i) + "\r\n"));
            // Only object 2 has Flag false, which the WHERE test uses to drop it.
            object.put("Flag", WmiValue::boolean(i != 2));
            // The null array element becomes an empty line between "first" and "third" when the
            // items are joined with "\r\n".
            object.put("Strings", WmiValue::stringArray({"first", std::nullopt, "third"}));
            // Object 3's Count is the largest uint32, which the int field shows as -1.
            object.put("Count", i == 3 ? WmiValue::uint32(4294967295u) : WmiValue::int32(-5));
            object.put("Byte", WmiValue::uint8(200));
            // Object i holds i times 2 GiB, so object 3's 6442450944 bytes divided by the factor
            // 1048576 give 6144.
            object.put("Size", WmiValue::uint64(uint64_t{2147483648} * static_cast<uint64_t>(i)));
            object.put("Nothing", WmiValue::null());
            sink(std::move(object));
        }
    };
    return {{"ROOT\\CIMV2", {thing}}};
}

class WmiCollectorTest : public ::testing::Test {
protected:
    const MetricDef& define(const std::string& xml) {
        defs.clear();
        EXPECT_TRUE(loadMetricDefs("<metrics>" + xml + "</metrics>", defs));
        // defs is cleared on every call, so a reference returned by an earlier define is invalid
        // after the next one.
        return *defs.begin()->second;
    }

    // catalogue is declared before collector, so it is built first; the factory reads it through
    // this each time it is called.
    WmiCatalogue catalogue = testCatalogue();
    WMICollector collector{[this] { return std::make_unique<WmiLocator>(SystemSource::fixture("/nonexistent"), catalogue); }};
    MetricDefs defs;
};

// Count and Size are int fields; Size is divided by 1048576.
const char* kThingFields =
    "<fields><field name='Name'/><field name='Flag'/><field name='Strings'/><field name='Count' type='int'/>"
    "<field name='Byte'/><field name='Size' type='int' factor='1048576' unit='Mb'/><field name='Nothing'/>"
    "</fields>";

}  // namespace

TEST_F(WmiCollectorTest, OneRecordPerObjectKeyedFromOneWithEveryVariantConverted) {
    ASSERT_TRUE(collector.prepare());
    auto table = collector.collect(
        define(std::string("<m id='Things' type='wmi'><script>SELECT * FROM Test_Thing</script>") + kThingFields + "</m>"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->records.size(), 3u);
    // Keys are four digits, starting at 0001 in enumeration order.
    EXPECT_EQ(table->records.begin()->first, "0001");
    const MetricRecord* third = table->findRecord("0003");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->valueOf("Name"), "thing 3");
    EXPECT_EQ(third->valueOf("Flag"), "true");
    EXPECT_EQ(table->findRecord("0002")->valueOf("Flag"), "false");
    EXPECT_EQ(third->valueOf("Strings"), "first\r\n\r\nthird");
    EXPECT_EQ(third->valueOf("Count"), "-1");  // unsigned 32-bit read as signed
    EXPECT_EQ(table->findRecord("0001")->valueOf("Count"), "-5");
    EXPECT_EQ(third->valueOf("Byte"), "200");
    EXPECT_EQ(third->valueOf("Size"), "6144");  // 3 * 2 GiB in MB
    ASSERT_NE(third->findField("Nothing"), nullptr);  // a null leaves the field empty
    EXPECT_EQ(third->valueOf("Nothing"), "");
}

TEST_F(WmiCollectorTest, APropertyThatCannotBeReadLeavesTheFieldOut) {
    collector.prepare();
    auto table = collector.collect(
        define(std::string("<m id='Things' type='wmi'><script>SELECT Name FROM Test_Thing WHERE Flag = TRUE</script>") +
               kThingFields + "</m>"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->records.size(), 2u);
    const MetricRecord* first = table->findRecord("0001");
    EXPECT_EQ(first->valueOf("Name"), "thing 1");
    // Flag is not in the SELECT list, so the field is left out. The null Nothing property, by
    // contrast, gives an empty field.
    EXPECT_EQ(first->findField("Flag"), nullptr);
    // The two matching objects, 1 and 3, are renumbered 0001 and 0002.
    EXPECT_EQ(table->findRecord("0002")->valueOf("Name"), "thing 3");
}

TEST_F(WmiCollectorTest, EmptyOrRejectedQueriesFailWithTheQueryOnStandardError) {
    collector.prepare();
    // A query that matches no objects and one that names an unknown class also fail; only the
    // malformed query prints anything to stdout.
    struct Case {
        const char* script;
        const char* stdoutText;
    } cases[] = {
        {"SELECT * FROM Test_Thing WHERE Name = 'none'", ""},
        {"SELECT * FROM No_Such_Class", ""},
        {"SELECT * FROM", "Invalid query"},
    };
    for (const Case& c : cases) {
        const MetricDef& def = define(std::string("<m id='T' type='wmi'><script>") + c.script + "</script>" +
                                      kThingFields + "</m>");
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(collector.collect(def), nullptr) << c.script;
        std::string out = ::testing::internal::GetCapturedStdout();
        std::string err = ::testing::internal::GetCapturedStderr();
        // Every failure writes the query text followed by " fail." to stderr.
        EXPECT_EQ(err, std::string(c.script) + " fail.\n");
        EXPECT_NE(out.find(c.stdoutText), std::string::npos) << out;
        // When no stdout text is expected, stdout must be entirely empty, since finding an empty
        // string always succeeds.
        if (!*c.stdoutText) {
            EXPECT_EQ(out, "");
        }
    }
}

TEST_F(WmiCollectorTest, NamespaceChosenBySubtype) {
    collector.prepare();
    // The test catalogue has only ROOT\CIMV2; "sec" and "sec2" find no namespace.
    for (const char* subtype : {"sec", "sec2"}) {
        const MetricDef& def = define(std::string("<m id='T' type='wmi' subtype='") + subtype +
                                      "'><script>SELECT * FROM Test_Thing</script>" + kThingFields + "</m>");
        EXPECT_EQ(collector.collect(def), nullptr) << subtype;
    }
    // Subtype matching is case-sensitive: "Sec" falls back to ROOT\CIMV2 and finds Test_Thing.
    const MetricDef& other = define(std::string("<m id='T' type='wmi' subtype='Sec'><script>SELECT * FROM Test_Thing</script>") +
                                    kThingFields + "</m>");
    EXPECT_NE(collector.collect(other), nullptr);

    // The default-built collector uses this platform's own catalogue, where the security centre
    // namespace is absent and the other two exist.
    WMICollector live;
    ASSERT_TRUE(live.prepare());
    EXPECT_EQ(live.securityCenter2, nullptr);
    EXPECT_NE(live.cimv2, nullptr);
    EXPECT_NE(live.standardCimv2, nullptr);
    const MetricDef& antivirus = define(
        "<m id='Get-AntiVirusProduct' type='wmi' subtype='sec'><script>SELECT * FROM AntiVirusProduct </script>"
        "<fields><field name='displayName'/></fields></m>");
    // The sec query fails because its namespace was never connected.
    EXPECT_EQ(live.collect(antivirus), nullptr);
}

TEST_F(WmiCollectorTest, PrepareReconnectsAndReleaseDisconnects) {
    EXPECT_EQ(collector.connected, 0);
    const MetricDef& def = define(std::string("<m id='T' type='wmi'><script>SELECT * FROM Test_Thing</script>") +
                                  kThingFields + "</m>");
    // Before prepare no namespace is connected, so collect fails.
    EXPECT_EQ(collector.collect(def), nullptr);  // not prepared: no namespace
    ASSERT_TRUE(collector.prepare());
    // A second prepare keeps connected at 1 rather than counting up.
    ASSERT_TRUE(collector.prepare());  // again, as every check run and monitoring step does
    EXPECT_EQ(collector.connected, 1);
    EXPECT_NE(collector.collect(def), nullptr);
    EXPECT_TRUE(collector.release());
    EXPECT_EQ(collector.connected, 0);
    EXPECT_EQ(collector.cimv2, nullptr);
    // release drops the namespaces and the locator; after that, collect fails until prepare runs
    // again.
    EXPECT_EQ(collector.locator, nullptr);
    EXPECT_EQ(collector.collect(def), nullptr);

    // A factory that gives no locator makes prepare fail and leaves the collector unconnected.
    WMICollector noLocator{[] { return std::unique_ptr<WmiLocator>(); }};
    EXPECT_FALSE(noLocator.prepare());
    EXPECT_EQ(noLocator.connected, 0);
    EXPECT_EQ(noLocator.collect(def), nullptr);
}

TEST_F(WmiCollectorTest, DaysSettingIsReadOnlyWhenPresent) {
    // The leading number is taken and the rest ignored. A missing key leaves days unchanged, and
    // text with no number sets it to 0.
    collector.configure({{"days", " 30 days"}});
    EXPECT_EQ(collector.days, 30);
    collector.configure({{"count", "5"}});
    EXPECT_EQ(collector.days, 30);
    collector.configure({{"days", "x"}});
    EXPECT_EQ(collector.days, 0);
}

// Sets the process's time zone for the life of the object.
class ScopedTimeZone {
public:
    // The old TZ is kept only if it was set, so the destructor knows whether to restore it or
    // unset it. tzset makes each change take effect for localtime.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

TEST(WmiQueryTextTest, TheTimeParameterIsTheQuotedLocalTimeNDaysAgo) {
    ScopedTimeZone utc("UTC0");
    MetricDefs defs;
    ASSERT_TRUE(loadMetricDefs(
        "<metrics><m id='Win32_NTLogEvent' type='wmi'><script>SELECT * FROM Win32_NTLogEvent where EventType &lt;= 2 "
        "and Type!=\"信息\" and TimeGenerated &gt;= %s</script><params><param type='systemTime' format='EventTime' "
        "defaultValue='7'/></params><fields><field name='EventCode'/></fields></m>"
        "<m id='plain' type='wmi'><script>SELECT * FROM X WHERE Name = '%s'</script><fields><field name='a'/></fields></m>"
        "<m id='odd' type='wmi'><script>100%% %s %s %d</script><params><p type='systemTime'/></params>"
        "<fields><field name='a'/></fields></m></metrics>",
        defs));
    // expectedTime formats the instant as local time with a fixed "-000" suffix, which is correct
    // only under UTC0, as set above.
    const std::time_t now = 1797148800;
    auto expectedTime = [&](int days) {
        std::time_t t = now - days * 86400;
        std::tm tm{};
        localtime_r(&t, &tm);
        char text[40];
        std::strftime(text, sizeof text, "\"%Y%m%d%H%M%S.000000-000\"", &tm);
        return std::string(text);
    };
    const MetricDef& events = *defs.at("Win32_NTLogEvent");
    std::string prefix = "SELECT * FROM Win32_NTLogEvent where EventType <= 2 and Type!=\"信息\" and TimeGenerated >= ";
    // Days of 0 and -3 fall back to the param's defaultValue of 7; 30 is used as given.
    EXPECT_EQ(buildWmiQuery(events, 0, now), prefix + expectedTime(7));
    EXPECT_EQ(buildWmiQuery(events, -3, now), prefix + expectedTime(7));
    EXPECT_EQ(buildWmiQuery(events, 30, now), prefix + expectedTime(30));
    // Two quotes, 14 digits, ".000000" and a four-character offset make 27 characters.
    EXPECT_EQ(expectedTime(7).size(), 27u);
    // Without params the script is sent as written, "%s" included.
    EXPECT_EQ(buildWmiQuery(*defs.at("plain"), 7, now), "SELECT * FROM X WHERE Name = '%s'");
    // Only the first "%s" takes the time; nothing else is expanded.
    EXPECT_EQ(buildWmiQuery(*defs.at("odd"), 7, now), "100% " + expectedTime(7) + " %s %d");
}

TEST(WmiQueryTextTest, TheTimeParameterCarriesTheLocalZoneOffset) {
    MetricDefs defs;
    ASSERT_TRUE(loadMetricDefs("<metrics><m id='e' type='wmi'><script>T &gt;= %s</script><params><p type='systemTime'/>"
                               "</params><fields><field name='a'/></fields></m></metrics>",
                               defs));
    const std::time_t now = 1797148800;  // 2026-12-13 08:00:00 UTC; seven days back: 12-06 08:00 UTC
    struct Case {
        const char* zone;
        const char* query;
    } cases[] = {
        {"UTC0", "T >= \"20261206080000.000000-000\""},
        {"CST-8", "T >= \"20261206160000.000000+480\""},
        {"EST5", "T >= \"20261206030000.000000-300\""},
    };
    // CST-8 is eight hours east, so 08:00 UTC shows as 16:00 with "+480"; EST5 shows 03:00 with
    // "-300". The offset is in minutes, positive east of UTC. Days 0 still means seven here,
    // though this param sets no defaultValue.
    for (const Case& c : cases) {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(buildWmiQuery(*defs.at("e"), 0, now), c.query) << c.zone;
    }
}

TEST(WmiQueryTextTest, AQueryLongerThan255BytesIsSentWhole) {
    MetricDefs defs;
    std::string condition;
    // Forty clauses make the script well over 1000 bytes.
    for (int i = 0; i < 40; ++i) condition += " OR Name = 'service-number-" + std::to_string(i) + "'";
    ASSERT_TRUE(loadMetricDefs("<metrics><m id='long' type='wmi'><script>SELECT * FROM Win32_Service WHERE TimeX &gt;= %s" +
                                   condition + "</script><params><p type='systemTime'/></params>"
                                               "<fields><field name='Name'/></fields></m></metrics>",
                               defs));
    std::string query = buildWmiQuery(*defs.at("long"), 7, std::time(nullptr));
    EXPECT_GT(query.size(), 1000u);
    // The query's last 30 bytes equal the condition's, so nothing was cut off.
    EXPECT_EQ(query.substr(query.size() - 30), condition.substr(condition.size() - 30));
}

TEST(WmiCollectorEventsTest, TheEventQuerySelectsErrorsAndWarningsOfTheLastDays) {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/usorn-wmiev-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string root = tmpl;
    fs::create_directories(root + "/var/log");
    // Stamps are written in UTC with an explicit +00:00, so their instants do not depend on the
    // zone set later.
    auto line = [](std::time_t t, const std::string& rest) {
        std::tm tm{};
        gmtime_r(&t, &tm);
        char stamp[40];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
        return std::string(stamp) + " host " + rest + "\n";
    };
    std::time_t now = std::time(nullptr);
    // The line at seven days less four hours falls inside a seven-day window; the one at nine days
    // falls only inside ten days.
    std::ofstream(root + "/var/log/syslog") << line(now - 9 * 86400, "app[1]: error nine days ago")
                                            << line(now - 7 * 86400 + 4 * 3600, "app[1]: error almost a week ago")
                                            << line(now - 6 * 86400, "app[1]: error six days ago")
                                            << line(now - 2 * 86400, "app[1]: all is well")
                                            << line(now - 3600, "app[1]: warning an hour ago");
    MetricDefs defs;
    ASSERT_TRUE(loadMetricDefs(
        "<metrics><m id='Win32_NTLogEvent' type='wmi' desc='事件日志信息'><script>SELECT * FROM Win32_NTLogEvent where "
        "EventType &lt;= 2 and Type!=\"信息\" and TimeGenerated &gt;= %s</script><params><param type='systemTime' "
        "format='EventTime' defaultValue='7'/></params><fields><field name='EventCode'/><field name='EventType' "
        "type='int'/><field name='Type'/><field name='LogFile'/><field name='TimeGenerated'/><field "
        "name='SourceName'/><field name='InsertionStrings'/><field name='Message'/></fields></m></metrics>",
        defs));
    // Away from UTC the window still starts exactly seven days back.
    ScopedTimeZone zone("CST-8");
    // This locator reads from the fixture root, not from the test catalogue.
    WMICollector collector{[root] { return std::make_unique<WmiLocator>(SystemSource::fixture(root)); }};
    collector.prepare();
    auto week = collector.collect(*defs.at("Win32_NTLogEvent"));
    ASSERT_NE(week, nullptr);
    // Three of the five lines match: the nine-day-old error is outside the window, and the line
    // with neither error nor warning is not selected.
    ASSERT_EQ(week->records.size(), 3u);
    EXPECT_EQ(week->findRecord("0003")->valueOf("Message"), "error almost a week ago");
    // Records are numbered newest first: the hour-old warning is 0001 and the almost week-old
    // error is 0003.
    EXPECT_EQ(week->findRecord("0001")->valueOf("Message"), "warning an hour ago");
    EXPECT_EQ(week->findRecord("0001")->valueOf("Type"), "警告");
    EXPECT_EQ(week->findRecord("0002")->valueOf("Message"), "error six days ago");
    EXPECT_EQ(week->findRecord("0002")->valueOf("EventType"), "1");
    EXPECT_EQ(week->findRecord("0002")->valueOf("InsertionStrings"), "\r\n1");  // unit, pid, program; trailing line end trimmed

    // days overrides the param's defaultValue and widens the window, so the nine-day-old error is
    // included.
    collector.configure({{"days", "10"}});
    auto tenDays = collector.collect(*defs.at("Win32_NTLogEvent"));
    ASSERT_NE(tenDays, nullptr);
    EXPECT_EQ(tenDays->records.size(), 4u);
    fs::remove_all(root);
}
