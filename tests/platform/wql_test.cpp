/*
 * Tests the WQL layer: parseWql turns query text into a select list, class name and WHERE tree;
 * wqlMatches evaluates that tree against a WmiObject; wqlLowerTimeBound pulls a start time out of
 * the tree; and cimDatetime and parseCimDatetime format and read CIM datetimes. One sample object,
 * with one property of each value kind, serves every WHERE case, and each case is parsed and then
 * matched. Malformed queries must be refused with a non-empty reason.
 */
#include <gtest/gtest.h>

#include "platform/wmi/wql.h"

using namespace usorn;

namespace {

// One object with a property of every kind the classes hand out.
WmiObject sampleObject() {
    WmiObject object("Win32_NTLogEvent");
    object.put("EventType", WmiValue::uint8(2));
    object.put("EventCode", WmiValue::uint16(7031));
    object.put("ProcessId", WmiValue::uint32(3000000000u));  // above the signed range
    object.put("Type", WmiValue::string("警告"));
    object.put("SourceName", WmiValue::string("Service Control Manager"));
    object.put("Size", WmiValue::uint64(500107862016ull));
    object.put("TimeGenerated", WmiValue::datetime("20261210120000.000000+480"));  // 04:00 UTC
    object.put("Started", WmiValue::boolean(true));
    // A null User backs the cases where null never compares but IS NULL and = NULL hold.
    object.put("User", WmiValue::null());
    // An array that even holds a matching element never equals a string.
    object.put("InsertionStrings", WmiValue::stringArray({"a", std::nullopt}));
    return object;
}

// where is appended after WHERE, and expected is what wqlMatches must return for the sample
// object.
struct MatchCase {
    const char* where;
    bool expected;
};

class WqlMatchTest : public ::testing::TestWithParam<MatchCase> {};

}  // namespace

// Parsing must succeed first, so a wrong result points at evaluation, and a failure prints the
// query and the parser's reason.
TEST_P(WqlMatchTest, EvaluatesTheConditionAgainstTheObject) {
    std::string error;
    std::string text = std::string("SELECT * FROM Win32_NTLogEvent WHERE ") + GetParam().where;
    auto query = parseWql(text, &error);
    ASSERT_TRUE(query) << text << ": " << error;
    EXPECT_EQ(wqlMatches(*query, sampleObject()), GetParam().expected) << text;
}

// Worked cases: '7031' in quotes equals the uint16 7031. 3000000000 and the uint64 size compare
// above the signed 32-bit limit. 'serv' is less than the source name because it is a shorter
// prefix. 10:00 at +480 minutes is 02:00 UTC, before the object's 04:00, so >= holds. One
// microsecond past 04:00 fails. An unparseable 'yesterday' makes the comparison false. = NULL acts
// as IS NULL. The unbracketed OR case is true because EventType = 2 AND Type = '警告' is grouped
// first.
INSTANTIATE_TEST_SUITE_P(
    Conditions, WqlMatchTest,
    ::testing::Values(
        // numbers: every operator, both orders
        MatchCase{"EventType = 2", true}, MatchCase{"EventType <= 2", true}, MatchCase{"EventType < 2", false},
        MatchCase{"EventType >= 3", false}, MatchCase{"EventType > 1", true}, MatchCase{"EventType != 2", false},
        MatchCase{"EventType <> 3", true}, MatchCase{"2 >= EventType", true}, MatchCase{"3 < EventType", false},
        MatchCase{"EventCode = '7031'", true}, MatchCase{"ProcessId > 2147483647", true},
        MatchCase{"Size > 500000000000", true}, MatchCase{"Size = 500107862016", true},
        // strings: case-insensitive, ordered, non-ASCII compared as bytes
        MatchCase{"SourceName = \"service control MANAGER\"", true}, MatchCase{"SourceName < 'T'", true},
        MatchCase{"SourceName > 'serv'", true}, MatchCase{"Type != \"信息\"", true},
        MatchCase{"Type = '警告'", true}, MatchCase{"SourceName = 'it\\'s'", false},
        // datetimes compare as instants, whatever the written offset
        MatchCase{"TimeGenerated >= \"20261210040000.000000-000\"", true},
        MatchCase{"TimeGenerated > \"20261210040000.000000+000\"", false},
        MatchCase{"TimeGenerated >= \"20261210100000.000000+480\"", true},
        MatchCase{"TimeGenerated >= \"20261210040000.000001-000\"", false},
        MatchCase{"TimeGenerated < \"20261210000000.000000-300\"", true},  // 05:00 UTC
        MatchCase{"TimeGenerated >= 'yesterday'", false},
        // booleans
        MatchCase{"Started = TRUE", true}, MatchCase{"Started = false", false}, MatchCase{"Started = 1", true},
        // null and arrays never compare; IS NULL tests them
        MatchCase{"User = 'x'", false}, MatchCase{"User != 'x'", false}, MatchCase{"User IS NULL", true},
        MatchCase{"User = NULL", true}, MatchCase{"EventType IS NOT NULL", true},
        MatchCase{"InsertionStrings = 'a'", false},
        // logic and precedence: AND binds tighter than OR
        MatchCase{"EventType <= 2 and Type!=\"信息\" and TimeGenerated >= \"20261203000000.000000-000\"", true},
        MatchCase{"EventType = 1 OR EventType = 2 AND Type = '警告'", true},
        MatchCase{"(EventType = 1 OR EventType = 2) AND Type = '信息'", false},
        MatchCase{"EventType = 1 OR (EventType = 3 AND Type = '警告')", false},
        MatchCase{"NOT EventType = 1", true}, MatchCase{"NOT (EventType = 2 AND Started = TRUE)", false},
        // a property the object lacks compares false
        MatchCase{"Missing = 1", false}));

// Keywords and spacing are free, and the class name keeps the case it was written in.
// referencedProperties lists the select list and then the WHERE properties, so Name appears twice.
TEST(WqlParseTest, ReadsSelectListClassAndKeywordsInAnyCase) {
    auto query = parseWql("select Name ,  Version from   win32_product  where Name='x'");
    ASSERT_TRUE(query);
    EXPECT_FALSE(query->allProperties);
    EXPECT_EQ(query->properties, (std::vector<std::string>{"Name", "Version"}));
    EXPECT_EQ(query->className, "win32_product");
    ASSERT_NE(query->where, nullptr);
    EXPECT_EQ(query->referencedProperties(), (std::vector<std::string>{"Name", "Version", "Name"}));

    auto all = parseWql("SELECT * FROM  Win32_LogicalDisk ");  // as the catalogue writes it
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->allProperties);
    EXPECT_EQ(all->where, nullptr);
}

// A comparison needs exactly one property side, so 1 = 2 and Name = State fail. NULL may follow =
// but not <, and IS takes only NULL. LIKE, ==, a lone !, 12abc and any text after the class name
// are refused.
TEST(WqlParseTest, RejectsMalformedQueriesWithAReason) {
    const char* malformed[] = {
        "",
        "SELECT",
        "SELECT * Win32_Service",
        "SELECT FROM Win32_Service",
        "SELECT Name, FROM Win32_Service",
        "SELECT * FROM",
        "SELECT * FROM Win32_Service WHERE",
        "SELECT * FROM Win32_Service WHERE Name",
        "SELECT * FROM Win32_Service WHERE Name =",
        "SELECT * FROM Win32_Service WHERE Name = 'unterminated",
        "SELECT * FROM Win32_Service WHERE (Name = 'a'",
        "SELECT * FROM Win32_Service WHERE Name = 'a')",
        "SELECT * FROM Win32_Service WHERE Name = 'a' AND",
        "SELECT * FROM Win32_Service WHERE Name == 'a'",
        "SELECT * FROM Win32_Service WHERE Name ! 'a'",
        "SELECT * FROM Win32_Service WHERE 1 = 2",
        "SELECT * FROM Win32_Service WHERE Name = State",
        "SELECT * FROM Win32_Service WHERE Name < NULL",
        "SELECT * FROM Win32_Service WHERE Name IS 'a'",
        "SELECT * FROM Win32_Service WHERE Name LIKE 'a%'",
        "SELECT * FROM Win32_Service WHERE ProcessId = 12abc",
        "SELECT * FROM Win32_Service; DROP",
        "SELECT * FROM Win32_Service extra",
        "DELETE FROM Win32_Service",
        "SELECT * FROM WHERE",
    };
    // A fresh error string per text means a reason left over from an earlier text cannot satisfy
    // the check.
    for (const char* text : malformed) {
        std::string error;
        EXPECT_FALSE(parseWql(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// A bound comes only from >= or > on the property, reached through AND alone. Under OR or NOT, or
// with <=, it would not limit every match, so none is returned. The property name matches
// case-insensitively, and > gives the same instant as >=.
TEST(WqlParseTest, LowerTimeBoundComesOnlyFromAConjunction) {
    auto bound = [](const char* where) {
        auto query = parseWql(std::string("SELECT * FROM C WHERE ") + where);
        EXPECT_TRUE(query) << where;
        // A failed parse returns nullopt instead of dereferencing an empty query, and the EXPECT
        // has already recorded the failure.
        return query ? wqlLowerTimeBound(query->where.get(), "TimeGenerated") : std::nullopt;
    };
    auto t = parseCimDatetime("20261206000000.000000-000");
    EXPECT_EQ(bound("EventType <= 2 and TimeGenerated >= \"20261206000000.000000-000\""), t);
    EXPECT_EQ(bound("timegenerated > '20261206000000.000000-000'"), t);
    EXPECT_EQ(bound("EventType = 1 OR TimeGenerated >= '20261206000000.000000-000'"), std::nullopt);
    EXPECT_EQ(bound("NOT TimeGenerated >= '20261206000000.000000-000'"), std::nullopt);
    EXPECT_EQ(bound("TimeGenerated <= '20261206000000.000000-000'"), std::nullopt);
}

// cimDatetime takes seconds since the epoch, an offset in minutes and optional microseconds, and
// writes the local time at that offset. For 3600 at -300, 01:00 UTC less five hours is 20:00 the
// day before, and parsing that text gives back 3600 and 0.
TEST(CimDatetimeTest, FormatsAndParsesWithTheOffsetInMinutes) {
    EXPECT_EQ(cimDatetime(0, 0), "19700101000000.000000+000");
    EXPECT_EQ(cimDatetime(0, 480, 12), "19700101080000.000012+480");
    EXPECT_EQ(cimDatetime(3600, -300), "19691231200000.000000-300");
    EXPECT_EQ(parseCimDatetime("19691231200000.000000-300"), std::make_pair(int64_t{3600}, 0));
    EXPECT_EQ(parseCimDatetime("20240229235960.999999+000")->second, 999999);
    // These are refused: no offset, thirteen date digits, month 13, a sign other than + or -, and
    // a letter among the digits.
    for (const char* bad : {"20261206000000.000000", "2026120600000.000000-000", "20261306000000.000000-000",
                            "20261206000000.000000*000", "2026120600000a.000000-000"})
        EXPECT_EQ(parseCimDatetime(bad), std::nullopt) << bad;
}
