/*
 * Tests IISLogAnalyzer and its line helpers. analyze takes a log path, recognises the IIS header
 * near the start, and appends an entry for each failed or slow request. Each entry's key is the
 * request part, then ":", then its kind. summarize groups entries by that key into counts,
 * averages, maxima and first/last times. readIisLine and iisRequestPart are checked on their own
 * against single lines, and the analyzer's abort flag is checked for its effect before reading.
 */
#include "logs/iis_log_analyzer.h"

#include <gtest/gtest.h>

#include "engine/temp_dir.h"
#include "log_fixtures.h"

namespace usorn {
namespace {

using test::fixture;

// Judging from the expected entries, a status other than 200 gives the kind "ERR:<status>" and a
// 200 over 2000 ms gives "SLOW". Here 2001 ms is slow and exactly 2000 ms is not. In each case the
// value is the duration.
TEST(IISLogAnalyzer, PicksFailedAndSlowRequestsAfterTheHeaderOnLineThree) {
    IISLogAnalyzer analyzer;
    LogResult result;
    const std::string path = fixture("iis_header_line3.log");
    ASSERT_TRUE(analyzer.analyze(result, path));

    struct Expected {
        const char* key;
        const char* kind;
        int32_t value;
        const char* time;
    };
    // 200 with 15 ms and 200 with 2000 ms, the repeated headers, the empty
    // line and the line whose duration is too long to read give nothing.
    const Expected expected[] = {
        {" /api/orders/list -:ERR:404", "ERR:404", 15, "2024-05-01 08:00:02"},
        {" /api/orders/list -:SLOW", "SLOW", 2001, "2024-05-01 08:00:04"},
        {" /api/patients/save id=7:ERR:500", "ERR:500", 120, "2024-05-01 08:00:05"},
        {" /api/orders/list -:ERR:404", "ERR:404", 20, "2024-05-01 09:00:06"},
        {" /favicon.ico -:ERR:2000", "ERR:2000", 3, "2024-05-01 09:00:07"},
        {" /favicon.ico -:ERR:20", "ERR:20", 4, "2024-05-01 09:00:08"},
    };
    ASSERT_EQ(result.entries.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const LogEntry& e = *result.entries[i];
        EXPECT_EQ(e.key, expected[i].key) << i;
        EXPECT_EQ(e.kind, expected[i].kind) << i;
        EXPECT_EQ(e.value, expected[i].value) << i;
        EXPECT_EQ(e.time, expected[i].time) << i;
        EXPECT_EQ(e.file, path);
        // The time is the first 19 bytes of the line, i.e. the date, a blank and the clock time.
        EXPECT_EQ(e.text.substr(0, 19), e.time);
        EXPECT_EQ(e.text.back(), '\r');  // the whole line as read
    }
    EXPECT_TRUE(result.groups.empty());  // analyze never summarises

    result.summarize();
    ASSERT_EQ(result.groups.size(), 5u);
    const LogGroup& notFound = *result.groups.at(" /api/orders/list -:ERR:404");
    EXPECT_EQ(notFound.count, 2);
    EXPECT_EQ(notFound.average, 17);  // (15 + 20) / 2, truncated
    EXPECT_EQ(notFound.maximum, 20);
    EXPECT_EQ(notFound.firstTime, "2024-05-01 08:00:02");
    EXPECT_EQ(notFound.lastTime, "2024-05-01 09:00:06");
    // The sample is the group's first entry in file order; the 404 at 08:00:02 is entries[0].
    EXPECT_EQ(notFound.sample, result.entries[0].get());
    EXPECT_EQ(result.groups.at(" /api/orders/list -:SLOW")->count, 1);
}

TEST(IISLogAnalyzer, HeaderOnLineElevenIsNotRecognised) {
    IISLogAnalyzer analyzer;
    LogResult result;
    // The header only counts when it sits early in the file; on line eleven it is missed, so
    // analyze returns false and adds no entries.
    EXPECT_FALSE(analyzer.analyze(result, fixture("iis_header_line11.log")));
    EXPECT_TRUE(result.entries.empty());
}

// A missing file and a file with no IIS header both return false. A file holding only the full
// Software header line returns true with zero entries. The same result object is reused
// throughout, so every call must leave it without entries.
TEST(IISLogAnalyzer, UnopenableOrForeignFilesGiveFalse) {
    IISLogAnalyzer analyzer;
    LogResult result;
    EXPECT_FALSE(analyzer.analyze(result, fixture("does_not_exist.log")));
    EXPECT_FALSE(analyzer.analyze(result, fixture("app_pipe.log")));
    test::TempDir dir;
    test::writeFile(dir.file("short.log"), "#Software: Microsoft Internet Information Services\n");
    EXPECT_TRUE(analyzer.analyze(result, dir.file("short.log")));
    test::writeFile(dir.file("tiny.log"), "#Software: IIS\n");  // too short to be the header
    EXPECT_FALSE(analyzer.analyze(result, dir.file("tiny.log")));
    EXPECT_TRUE(result.entries.empty());
}

TEST(IISLogAnalyzer, FieldsAreFoundFromTheEndOfTheLine) {
    struct Case {
        const char* line;
        bool usable;
        const char* status;
        int32_t duration;
    };
    const Case cases[] = {
        {"2024-05-01 08:00:02 10.0.0.5 GET /a - 443 - 1.2.3.4 UA - 404 0 2 15\r", true, "404", 15},
        {"2024-05-01 08:00:02 10.0.0.5 GET /a - 443 - 1.2.3.4 UA - 200 0 0 2001", true, "200", 2001},
        {"2024-05-01 08:00:02 10.0.0.5 GET /a - 443 - 1.2.3.4 UA - 200 0 0 -", true, "200", 0},
        // Eleven digits still read (and saturate); twelve are no duration.
        {"2024-05-01 08:00:02 10.0.0.5 GET /a - 443 - 1.2.3.4 UA - 500 0 0 99999999999", true, "500",
         2147483647},
        {"2024-05-01 08:00:02 10.0.0.5 GET /a - 443 - 1.2.3.4 UA - 500 0 0 999999999999", false, "", 0},
        // No blank after byte 10: no duration.
        {"2024-05-01 08:00:02", false, "", 0},
        // The region starts after byte 10: a short line yields what was collected.
        {"2024-05-01 500 0 0 77", true, "500", 77},
        {"2024-05-01 x 0 0 77", true, "x", 77},
        {"2024-05-01 0 0 77", true, "0", 77},
    };
    // For unusable lines, status and duration are not specified, so only the usable flag is
    // compared.
    for (const Case& c : cases) {
        IisLineFacts facts = readIisLine(c.line);
        EXPECT_EQ(facts.usable, c.usable) << c.line;
        if (!c.usable) continue;
        EXPECT_EQ(facts.status, c.status) << c.line;
        EXPECT_EQ(facts.duration, c.duration) << c.line;
    }
}

TEST(IISLogAnalyzer, RequestPartRunsFromTheSecondToTheFourthBlank) {
    // The part runs from the blank before the URI through the query field, stopping before the
    // blank that precedes the port. Without a later blank it runs to the end of the line, and with
    // no method it is empty.
    EXPECT_EQ(iisRequestPart("2024-05-01 08:00:02 10.0.0.5 GET /api/orders/list - 443 - x"), " /api/orders/list -");
    EXPECT_EQ(iisRequestPart("2024-05-01 08:00:02 10.0.0.5 GET /api/x"), " /api/x");
    EXPECT_EQ(iisRequestPart("2024-05-01 08:00:02 "), "");
    // At most 256 bytes, and a character is never cut in two.
    std::string longUri = "/" + std::string(250, 'a') + "病历";
    std::string part = iisRequestPart("2024-05-01 08:00:02 10.0.0.5 GET " + longUri + " - 443");
    // " /" plus 250 letters is 252 bytes. The first three-byte character brings that to 255, and
    // the second would reach 258, over 256, so it is dropped whole.
    EXPECT_EQ(part, " /" + std::string(250, 'a') + "病");
}

TEST(IISLogAnalyzer, AbortStopsAtTheNextLine) {
    IISLogAnalyzer analyzer;
    LogResult result;
    // A nonzero abort set before the call makes analyze still return true, but no line gives an
    // entry.
    analyzer.abort.store(1);
    EXPECT_TRUE(analyzer.analyze(result, fixture("iis_header_line3.log")));
    EXPECT_TRUE(result.entries.empty());
}

TEST(LogResult, SummarisingTwiceGivesTheSameGroups) {
    IISLogAnalyzer analyzer;
    LogResult result;
    ASSERT_TRUE(analyzer.analyze(result, fixture("iis_header_line3.log")));
    // summarize rebuilds groups rather than adding to them, so a second call reproduces the same
    // key, count, average and maximum.
    result.summarize();
    std::vector<std::tuple<std::string, int, int, int>> once;
    for (const auto& [key, g] : result.groups) once.emplace_back(key, g->count, g->average, g->maximum);
    result.summarize();
    std::vector<std::tuple<std::string, int, int, int>> twice;
    for (const auto& [key, g] : result.groups) twice.emplace_back(key, g->count, g->average, g->maximum);
    EXPECT_EQ(once, twice);
}

}  // namespace
}  // namespace usorn
