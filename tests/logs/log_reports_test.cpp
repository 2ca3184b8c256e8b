/*
 * Checks the three parts that turn collected log tables into reports. The first is event solutions
 * loaded from XML. The second is the event report, which groups Windows events by code, source and
 * normalized message. The third is the database error-log report, which classifies lines and
 * groups them by their first thirty bytes. tableOf builds the input tables directly, so each
 * report is tested without a collector. Groups point back at records of those tables and, for
 * events, at solution entries, which is why several checks compare pointers.
 */
#include <gtest/gtest.h>

#include "engine/check_data.h"
#include "logs/db_log_report.h"
#include "logs/event_report.h"
#include "logs/event_solutions.h"
#include "platform/resources.h"

namespace usorn {
namespace {

using Row = std::vector<std::pair<std::string, std::string>>;

// Records get keys from nextKey in row order, so the first row is the one found as "0000".
std::unique_ptr<MetricTable> tableOf(const std::string& id, const std::vector<Row>& rows) {
    auto table = std::make_unique<MetricTable>();
    table->id = id;
    table->isCollect = 1;
    for (const Row& row : rows) {
        auto record = std::make_unique<MetricRecord>();
        record->key = table->nextKey();
        for (const auto& [name, value] : row) {
            auto field = std::make_unique<MetricField>();
            field->name = name;
            field->value = value;
            record->setField(std::move(field));
        }
        table->addRecord(std::move(record));
    }
    return table;
}

// The shipped definition holds one solution, for code 1000 at level 0, with problem and solution
// headings in its text.
TEST(EventSolutions, ShippedDefinitionMarksApplicationCrashesSevere) {
    EventSolutions solutions;
    ASSERT_TRUE(loadShippedEventSolutions(solutions));
    ASSERT_EQ(solutions.size(), 1u);
    const EventSolution* crash = findEventSolution(solutions, "1000");
    ASSERT_NE(crash, nullptr);
    EXPECT_EQ(crash->level, 0);
    EXPECT_EQ(crash->text.rfind("问题描述：\n", 0), 0u);
    EXPECT_NE(crash->text.find("\n解决方案：\n"), std::string::npos);
    EXPECT_NE(crash->text.find("sfc"), std::string::npos);
}

// A second entry for code 41 replaces the first and the entry without a code is skipped. Solution
// text keeps its leading spaces and line break, and an event without a solution element gets empty
// text.
TEST(EventSolutions, LaterDefinitionsReplaceEarlierOnesAndCodelessOnesAreIgnored) {
    EventSolutions solutions;
    ASSERT_TRUE(loadEventSolutions(R"(<root>
  <event code="41" level="2"><solution>old</solution></event>
  <event level="0"><solution>no code</solution></event>
  <event code="41"><solution>  kept
    as written</solution></event>
  <event code="55" level="1"/>
</root>)",
                                   solutions));
    ASSERT_EQ(solutions.size(), 2u);
    EXPECT_EQ(solutions.at("41")->level, 0);  // missing level means 0
    EXPECT_EQ(solutions.at("41")->text, "  kept\n    as written");
    EXPECT_EQ(solutions.at("55")->text, "");
    // A reload updates a known code in place, so groups pointing at it stay valid.
    const EventSolution* before = solutions.at("41").get();
    ASSERT_TRUE(loadEventSolutions(R"(<root><event code="41" level="3"><solution>new</solution></event></root>)", solutions));
    EXPECT_EQ(solutions.at("41").get(), before);
    EXPECT_EQ(before->level, 3);
    EXPECT_EQ(before->text, "new");
    // Malformed XML makes the load return false and leaves the solutions already loaded as they
    // were.
    EXPECT_FALSE(loadEventSolutions("<root><event", solutions));
    EXPECT_EQ(solutions.size(), 2u);
}

// A marker need not start a line: in "A 报告 ID: 7 without line end", everything from the marker
// onward is dropped and "A " remains.
TEST(EventReport, NormalizeMessageRemovesTheVaryingLines) {
    struct Case {
        const char* message;
        const char* normalized;
    };
    const Case cases[] = {
        {"错误应用程序名称: app.exe\r\n进程 ID: 0x1a2b\r\n错误模块名称: x.dll\r\n", "错误应用程序名称: app.exe\r\n错误模块名称: x.dll\r\n"},
        {"A\r\n报告 ID: 1\r\nB\r\n报告 ID: 2\r\nC", "A\r\nB\r\nC"},
        {"A\r\n时间戳: 0x5f\r\n错误应用程序启动时间: 0x01d9\r\n这发生了 3 次\r\nZ", "A\r\nZ"},
        {"A 报告 ID: 7 without line end", "A "},
        {"A 报告 ID: 7\r", "A "},      // a carriage return as the very last character
        {"A 报告 ID: 7\rxB", "A B"},   // the character after the return goes with it
        {"nothing varies", "nothing varies"},
    };
    for (const Case& c : cases) EXPECT_EQ(normalizeMessage(c.message), c.normalized) << c.message;
}

// Group keys join the event code, a dash, the source name and the normalized message; an empty
// message gives just "1000-Application Error".
TEST(EventReport, CrashesDifferingOnlyInTheirReportIdFormOneSevereGroup) {
    EventSolutions solutions;
    ASSERT_TRUE(loadShippedEventSolutions(solutions));
    auto table = tableOf("Win32_NTLogEvent",
                         {
                             {{"EventCode", "1000"}, {"SourceName", "Application Error"},
                              {"TimeGenerated", "20240502101010.000000-000"},
                              {"Message", "错误应用程序名称: his.exe\r\n报告 ID: aaaa\r\n"}},
                             {{"EventCode", "7036"}, {"SourceName", "Service Control Manager"},
                              {"TimeGenerated", "20240502090000.000000-000"}, {"Message", "服务进入运行状态。"}},
                             {{"EventCode", "1000"}, {"SourceName", "Application Error"},
                              {"TimeGenerated", "20240501080808.000000-000"},
                              {"Message", "错误应用程序名称: his.exe\r\n报告 ID: bbbb\r\n"}},
                             {{"EventCode", "1000"}, {"SourceName", "Application Error"}},  // empty message
                         });
    EventReport report;
    buildEventReport(report, *table, solutions);
    EXPECT_EQ(report.total, 4);
    EXPECT_EQ(report.severe, 2);  // the crash group and the empty-message crash group
    ASSERT_EQ(report.groups.size(), 3u);

    const EventGroup& crash = *report.groups.at("1000-Application Error错误应用程序名称: his.exe\r\n");
    EXPECT_EQ(crash.count, 2);
    // firstTime comes from the first record in table order and lastTime from the last, whatever
    // their dates say.
    EXPECT_EQ(crash.firstTime, "20240502101010.000000-000");
    EXPECT_EQ(crash.lastTime, "20240501080808.000000-000");
    EXPECT_EQ(crash.sample, table->findRecord("0000"));
    ASSERT_NE(crash.solution, nullptr);
    EXPECT_EQ(crash.solution->level, 0);

    const EventGroup& service = *report.groups.at("7036-Service Control Manager服务进入运行状态。");
    EXPECT_EQ(service.solution, nullptr);
    EXPECT_EQ(report.groups.at("1000-Application Error")->count, 1);

    // Building adds to the report; clearing empties it.
    buildEventReport(report, *table, solutions);
    EXPECT_EQ(report.total, 8);
    // crash is a reference taken before the second build and sees the new count, so adding to a
    // report keeps existing groups in place.
    EXPECT_EQ(crash.count, 4);
    report.clear();
    EXPECT_EQ(report.total, 0);
    EXPECT_EQ(report.severe, 0);
    EXPECT_TRUE(report.groups.empty());
}

// 错误 counts only when an ASCII colon follows it. Digits after the colon and an optional space
// become the code, as "错误:18456" gives 18456. English lines need lowercase "failed" or "error".
TEST(DbLogReport, ClassifyErrorLine) {
    struct Case {
        const char* text;
        std::vector<std::string> list;
    };
    const Case cases[] = {
        {"错误: 17806，严重性: 20，状态: 14。", {"错误", "17806"}},
        {"错误:18456", {"错误", "18456"}},
        {"出现错误: 没有编号", {"错误"}},
        {"用户 'sa' 登录失败。 Login failed for user 'sa'.", {"failed"}},
        {"The operating system returned error 21 to SQL Server", {"error"}},
        {"Error: 18456, Severity: 14, State: 8.", {}},   // capital E only
        {"SQL Server is starting at normal priority.", {}},
        {"错误：全角冒号不算", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(classifyErrorLine(c.text), c.list) << c.text;
}

TEST(DbLogReport, LinesSharingTheirFirstThirtyBytesFormOneGroupWithTheNewerSample) {
    auto table = tableOf("SQLServerErrorLog",
                         {
                             {{"LogDate", "2024-05-02 10:00:00"}, {"Text", "Login failed for user 'his_app'. Reason: newer"}},
                             {{"LogDate", "2024-05-02 09:00:00"}, {"Text", "SQL Server is starting."}},
                             {{"LogDate", "2024-05-01 09:00:00"}, {"Text", "Login failed for user 'his_app'. Reason: older"}},
                             {{"LogDate", "2024-05-01 08:00:00"}, {"Text", "错误: 17806，严重性: 20，状态: 14。SSPI 握手失败"}},
                             {{"LogDate", "2024-05-01 07:00:00"}},
                         });
    DbLogReport report;
    buildDbLogReport(report, *table);
    EXPECT_EQ(report.total, 3);  // unclassified lines are not counted
    ASSERT_EQ(report.groups.size(), 2u);
    // "Login failed for user 'his_app" is exactly 30 ASCII bytes, so both login lines share it.
    // The first in table order gives the sample and firstTime.
    const DbLogGroup& login = *report.groups.at("Login failed for user 'his_app");
    EXPECT_EQ(login.count, 2);
    EXPECT_EQ(login.kind, "failed");
    EXPECT_EQ(login.code, "");
    EXPECT_EQ(login.firstTime, "2024-05-02 10:00:00");
    EXPECT_EQ(login.lastTime, "2024-05-01 09:00:00");
    EXPECT_EQ(login.sample->valueOf("Text"), "Login failed for user 'his_app'. Reason: newer");
    // Thirty bytes as the Windows code page counts them: CJK counts two.
    const DbLogGroup& sspi = *report.groups.at("错误: 17806，严重性: 20，状态:");
    // Counting each CJK character as two bytes, the key adds up to 30. 错误 4, ": " 2, 17806 5,
    // full-width comma 2, 严重性 6, ": " 2, 20 2, comma 2, 状态 4 and ":" 1.
    EXPECT_EQ(sspi.kind, "错误");
    EXPECT_EQ(sspi.code, "17806");
}

}  // namespace
}  // namespace usorn
