#include "logs/log4j_log_analyzer.h"

#include <gtest/gtest.h>

#include "engine/temp_dir.h"
#include "engine/text_codec.h"
#include "log_fixtures.h"

namespace usorn {
namespace {

using test::fixture;
using test::keysOf;
using test::readFile;
using test::TempDir;
using test::writeFile;

LogResult analyzed(const std::string& path) {
    Log4jLogAnalyzer analyzer;
    LogResult result;
    EXPECT_TRUE(analyzer.analyze(result, path)) << path;
    return result;
}

TEST(Log4jLogAnalyzer, PipeLayoutKeepsErrorsAndWarningsWithTheirContinuationLines) {
    LogResult result = analyzed(fixture("app_pipe.log"));
    ASSERT_EQ(keysOf(result), (std::vector<std::string>{
                                  "ERROR|数据库连接失败，请检查网络配置",
                                  "WARN|3打印机未就绪",
                                  "ERROR|数据库连接失败，请检查网络配置",
                              }));
    const LogEntry& first = *result.entries[0];
    EXPECT_EQ(first.kind, "ERROR");
    EXPECT_EQ(first.time, "2024-05-01 08:30:13.0001");
    EXPECT_EQ(first.value, 0);
    // The stack lines, the Info record's own continuation and the 16-byte
    // date-and-minute line are appended without separators; the Info and
    // DEBUG records themselves are not.
    EXPECT_EQ(first.text,
              "2024-05-01 08:30:13.0001|ERROR|OrderService|7|数据库连接失败，请检查网络配置和连接字符串是否正确"
              "   at OrderService.Load()   at OrderService.Run()   info detail line2024-05-01 08:31");
    EXPECT_EQ(result.entries[1]->kind, "WARN");
    // A level field of 64 bytes makes its line a continuation line.
    EXPECT_NE(result.entries[2]->text.find("level field too long"), std::string::npos);

    result.summarize();
    EXPECT_EQ(result.groups.at("ERROR|数据库连接失败，请检查网络配置")->count, 2);
}

// Skipped levels in any case, with the level field at the end of a short line
// and inside a long one; anything else that merely resembles them is kept.
TEST(Log4jLogAnalyzer, InfoDebugAndTraceAreSkippedInAnyCaseAndNothingElse) {
    struct Case {
        const char* level;
        bool kept;
    } cases[] = {
        {"INFO", false}, {"info", false},  {"iNfO", false},  {" INFO ", false}, {"DEBUG", false}, {"debug", false},
        {"DEBUg", false}, {"TRACE", false}, {"tRaCe", false}, {"\tTRACE", false}, {"ERROR", true},  {"WARN", true},
        {"INF", true},    {"INFOS", true},  {"INF0", true},   {"IN FO", true},  {"DEBU_", true},  {"TRAC@", true},
        {"", true},       {"FATAL", true},  {"INFO\\", true}, {"debug\\", true}, {"TRACE\\x", true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        for (const char* rest : {"", "|OrderService|7|a message long enough to read eight bytes"}) {
            std::string line = std::string("2024-05-01 08:30:12.0001|") + c.level + rest;
            writeFile(dir.file("a.log"), line + "\r\n");
            LogResult result = analyzed(dir.file("a.log"));
            EXPECT_EQ(result.entries.size(), c.kept ? 1u : 0u) << "[" << c.level << "] " << line;
        }
    }
}

TEST(Log4jLogAnalyzer, BlockLayoutTakesTheErrorBlocksOnly) {
    LogResult result = analyzed(fixture("app_block.log"));
    ASSERT_EQ(keysOf(result), (std::vector<std::string>{"未将对象引用设置到对象的实例", "打印失败"}));
    const LogEntry& first = *result.entries[0];
    EXPECT_EQ(first.kind, "Error");
    EXPECT_EQ(first.time, "2024-05-01 08:30:12");
    EXPECT_EQ(first.text, "未将对象引用设置到对象的实例\n   在 OrderService.Load()\n   在 Program.Main()");
    EXPECT_EQ(result.entries[1]->time, "2024-05-01 08:32:00");
    EXPECT_EQ(result.entries[1]->text, "打印失败");
}

TEST(Log4jLogAnalyzer, KeywordLayoutTakesErrorLinesButNotErrorCodes) {
    LogResult result = analyzed(fixture("app_keyword.log"));
    ASSERT_EQ(result.entries.size(), 2u);
    EXPECT_EQ(result.entries[0]->key, "2024-05-01 08:30:13 Error whil");  // 30 bytes
    EXPECT_EQ(result.entries[0]->time, "2024-05-01 08:30:13 Erro");    // 24 bytes
    EXPECT_EQ(result.entries[0]->text, "2024-05-01 08:30:13 Error while reading the configuration file of the application");
    EXPECT_EQ(result.entries[1]->key, "2024-05-01 08:30:15 ErrorCode=");
    for (const auto& e : result.entries) EXPECT_EQ(e->kind, "Error");
}

TEST(Log4jLogAnalyzer, FilesInTheWindowsCodePageGiveTheSameKeys) {
    TempDir dir;
    for (const char* name : {"app_pipe.log", "app_block.log", "app_keyword.log"}) {
        std::string utf8 = readFile(fixture(name));
        std::string gb = utf8ToGb18030(utf8);
        ASSERT_NE(gb, utf8);
        ASSERT_FALSE(isValidUtf8(gb));
        writeFile(dir.file(name), gb);
        LogResult fromUtf8 = analyzed(fixture(name));
        LogResult fromGb = analyzed(dir.file(name));
        ASSERT_EQ(fromGb.entries.size(), fromUtf8.entries.size()) << name;
        for (size_t i = 0; i < fromGb.entries.size(); ++i) {
            EXPECT_EQ(fromGb.entries[i]->key, fromUtf8.entries[i]->key) << name;
            EXPECT_EQ(fromGb.entries[i]->time, fromUtf8.entries[i]->time) << name;
            EXPECT_EQ(fromGb.entries[i]->text, fromUtf8.entries[i]->text) << name;
        }
    }
}

TEST(Log4jLogAnalyzer, CutsNeverSplitACharacter) {
    TempDir dir;
    // 23 ASCII bytes then CJK: 24 bytes would end inside a character.
    writeFile(dir.file("k.log"), "2024-05-01 08:30:12 abc错误在这里发生了好几次啊啊啊啊啊啊\n");
    LogResult result = analyzed(dir.file("k.log"));
    ASSERT_EQ(result.entries.size(), 1u);
    EXPECT_EQ(result.entries[0]->time, "2024-05-01 08:30:12 abc");
    EXPECT_EQ(result.entries[0]->key, "2024-05-01 08:30:12 abc错误在");
    EXPECT_TRUE(isValidUtf8(result.entries[0]->key));

    // The pipe message: 29 bytes collected, the next character makes 31.
    writeFile(dir.file("p.log"), "2024-05-01 08:30:12.3456|ERROR|L|T|" + std::string(29, 'x') + "错误\n");
    result = analyzed(dir.file("p.log"));
    ASSERT_EQ(result.entries.size(), 1u);
    EXPECT_EQ(result.entries[0]->key, "ERROR|" + std::string(29, 'x') + "错");
}

TEST(Log4jLogAnalyzer, LayoutIsDecidedOnTheFirstSixLines) {
    TempDir dir;
    std::string record = "2024-05-01 08:30:12.3456|ERROR|L|T|boom\n";
    // A record on line 7 comes too late: the keyword parser reads the file
    // and finds no "Error".
    writeFile(dir.file("late.log"), std::string(6, '\n') + record);
    EXPECT_TRUE(analyzed(dir.file("late.log")).entries.empty());
    writeFile(dir.file("early.log"), std::string(5, '\n') + record);
    EXPECT_EQ(keysOf(analyzed(dir.file("early.log"))), (std::vector<std::string>{"ERROR|boom"}));
    // Fewer than six lines of neither layout: keyword parser from line 1.
    writeFile(dir.file("short.log"), "Error at start\n");
    EXPECT_EQ(keysOf(analyzed(dir.file("short.log"))), (std::vector<std::string>{"Error at start"}));
    // An empty file is read (true) and has nothing.
    writeFile(dir.file("empty.log"), "");
    EXPECT_TRUE(analyzed(dir.file("empty.log")).entries.empty());
}

TEST(Log4jLogAnalyzer, CarriageReturnsStayInTheLines) {
    TempDir dir;
    writeFile(dir.file("crlf.log"), "2024-05-01 08:30:12.3456|error |L|T|boom\r\n  at X\r\n");
    LogResult result = analyzed(dir.file("crlf.log"));
    ASSERT_EQ(result.entries.size(), 1u);
    EXPECT_EQ(result.entries[0]->kind, "ERROR");
    // A six-byte level moves byte 31 onto the bar after it.
    EXPECT_EQ(result.entries[0]->key, "ERROR|Tboom\r");
    EXPECT_EQ(result.entries[0]->text, "2024-05-01 08:30:12.3456|error |L|T|boom\r  at X\r");
}

TEST(Log4jLogAnalyzer, UnopenableFileAndAbort) {
    Log4jLogAnalyzer analyzer;
    LogResult result;
    EXPECT_FALSE(analyzer.analyze(result, fixture("does_not_exist.log")));
    analyzer.abort.store(1);
    EXPECT_TRUE(analyzer.analyze(result, fixture("app_pipe.log")));
    EXPECT_TRUE(result.entries.empty());
}

}  // namespace
}  // namespace usorn
