// Warning rules: column matchers, cell rules, list colours and the report test.
#include <gtest/gtest.h>

#include "expr/list_rules.h"
#include "expr/matcher.h"
#include "expr/report_critical.h"

namespace usorn {
namespace {

struct MatchCase {
    const char* critical;
    const char* cell;
    bool alarming;
};

std::ostream& operator<<(std::ostream& out, const MatchCase& c) {
    return out << '"' << c.critical << "\" on \"" << c.cell << '"';
}

class ColumnMatcher : public testing::TestWithParam<MatchCase> {};

// Each case builds a matcher from the rule text and asserts it is non-null first, so an unparsable
// rule fails the case instead of crashing on the match call.
TEST_P(ColumnMatcher, AlarmsAsTheRuleSays) {
    std::unique_ptr<Matcher> matcher = makeMatcher(GetParam().critical);
    ASSERT_NE(matcher, nullptr);
    EXPECT_EQ(matcher->match(GetParam().cell), GetParam().alarming);
}

// The cases pin the edges. GT and LT include their bound: GT,85 alarms on 85, and LT,25 alarms on
// 25 but not on 25.5. " 90 %" still reads as 90. "abc" does not alarm under GT, while an empty
// cell does alarm under LT,25. KEY1 is an exact, case-sensitive match. KEY3 alarms when the text
// differs, and an empty KEY3 value never alarms. KEY2 alarms when any '|'-separated key occurs,
// case-sensitively. Pieces after a second comma or a ';' do not change the result.
INSTANTIATE_TEST_SUITE_P(
    Rules, ColumnMatcher,
    testing::Values(MatchCase{"GT,85", "85", true}, MatchCase{"GT,85", "85.01", true},
                    MatchCase{"GT,85", "100", true}, MatchCase{"GT,85", "84.99", false},
                    MatchCase{"GT,85", " 90 %", true}, MatchCase{"GT,85", "abc", false},
                    MatchCase{"LT,25", "", true}, MatchCase{"LT,25", "25", true}, MatchCase{"LT,25", "25.5", false},
                    MatchCase{"LT,0", "0", true}, MatchCase{"LT,0", "3", false},
                    MatchCase{"ET,5", "5.0", true}, MatchCase{"ET,5", "5.01", false},
                    MatchCase{"KEY1,Running", "Running", true}, MatchCase{"KEY1,Running", "running", false},
                    MatchCase{"KEY1,Running", "Running ", false},
                    MatchCase{"KEY3,FULL", "SIMPLE", true}, MatchCase{"KEY3,FULL", "BULK_LOGGED", true},
                    MatchCase{"KEY3,FULL", "FULL", false}, MatchCase{"KEY3,Succeeded", "Failed", true},
                    MatchCase{"KEY3,Succeeded", "", true}, MatchCase{"KEY3,", "anything", false},
                    MatchCase{"KEY2,错误|error|fail", "login fail for user", true},
                    MatchCase{"KEY2,错误|error|fail", "Login Fail", false},
                    MatchCase{"KEY2,错误|error|fail", "发生错误", true},
                    MatchCase{"KEY2,错误|error|fail", "all good", false},
                    MatchCase{"KEY2,C:\\", "C:\\data\\db.mdf", true},
                    MatchCase{"KEY2,C:\\", "\\\\srv\\C:\\x", true}, MatchCase{"KEY2,C:\\", "D:\\data", false},
                    MatchCase{"KEY2,a||b", "xbx", true}, MatchCase{"GT,85,ignored", "90", true},
                    MatchCase{"LT,20000;case(dbid>4)", "100", true}));

// Text after ';' is kept as caseText. An unknown operator, a missing value or empty text gives no
// matcher. The KEY2 split drops the empty piece that "||" leaves.
TEST(ColumnMatcherBuild, KeepsTheCaseTextAndIgnoresUnknownOrIncompleteRules) {
    std::unique_ptr<Matcher> withCase = makeMatcher("LT,20000;case(dbid>4)");
    ASSERT_NE(withCase, nullptr);
    EXPECT_EQ(withCase->caseText, "case(dbid>4)");
    EXPECT_EQ(makeMatcher("GT,85")->caseText, "");
    EXPECT_EQ(makeMatcher("NE,5"), nullptr);
    EXPECT_EQ(makeMatcher("GT"), nullptr);
    EXPECT_EQ(makeMatcher(""), nullptr);
    std::unique_ptr<Matcher> matcher = makeMatcher("KEY2,错误|error||fail");
    auto* keys = dynamic_cast<KeyMatcher*>(matcher.get());
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->keys, (std::vector<std::string>{"错误", "error", "fail"}));
}

// Each row gets a null first member and two cells: the given text and "x". The first cell is what
// a rule's case text is tested against.
ListModel listWithFirstColumn(std::initializer_list<const char*> firstColumn) {
    ListModel list;
    for (const char* text : firstColumn) list.rows.push_back(ListRow{nullptr, {text, "x"}});
    return list;
}

// addColumnRule stores nothing for the unknown "BOGUS" operator, so one rule remains. Row -1 marks
// it as applying to every row. Column 2 is never coloured by a column-1 rule.
TEST(RuleColor, ColumnRuleAppliesToEveryRowOfItsColumnOnly) {
    ListModel list = listWithFirstColumn({"1", "2"});
    addColumnRule(list, 1, "GT,85");
    addColumnRule(list, 1, "BOGUS,1");
    ASSERT_EQ(list.rules.size(), 1u);
    EXPECT_EQ(list.rules[0]->row, -1);
    EXPECT_EQ(ruleColor(list, 0, 1, "90"), kTextRed);
    EXPECT_EQ(ruleColor(list, 1, 1, "90"), kTextRed);
    EXPECT_EQ(ruleColor(list, 1, 1, "10"), kTextBlack);
    EXPECT_EQ(ruleColor(list, 0, 2, "90"), kTextBlack);
}

// The row whose first cell is "3" stays black. The row with "4" turns red at 20000 because LT is
// inclusive. The "12" row is red at 5. "abc" has no number, so its row stays black.
TEST(RuleColor, CaseTextLimitsTheRuleToRowsWhoseFirstColumnIsFourOrMore) {
    ListModel list = listWithFirstColumn({"3", "4", "12", "abc"});
    addColumnRule(list, 6, "LT,20000;case(dbid>4)");
    EXPECT_EQ(ruleColor(list, 0, 6, "100"), kTextBlack);
    EXPECT_EQ(ruleColor(list, 1, 6, "20000"), kTextRed);
    EXPECT_EQ(ruleColor(list, 1, 6, "20001"), kTextBlack);
    EXPECT_EQ(ruleColor(list, 2, 6, "5"), kTextRed);
    EXPECT_EQ(ruleColor(list, 3, 6, "5"), kTextBlack);
}

// The first rule carries case text that this row does not satisfy. The later GT,0, which 50 would
// satisfy, is not reached, so the cell stays black.
TEST(RuleColor, CaseRuleStopsLaterRulesOfTheSameColumn) {
    ListModel list = listWithFirstColumn({"3"});
    addColumnRule(list, 1, "LT,100;case");
    addColumnRule(list, 1, "GT,0");
    EXPECT_EQ(ruleColor(list, 0, 1, "50"), kTextBlack);
}

// The rule is tied to row 1, column 1. GT includes 130, and row 0 stays black even at 500.
TEST(RuleColor, CellRuleAppliesToItsOwnCellOnly) {
    ListModel list = listWithFirstColumn({"a", "b"});
    addCellRule(list, 1, 1, "GT,130");
    ASSERT_EQ(list.rules.size(), 1u);
    EXPECT_EQ(ruleColor(list, 1, 1, "130"), kTextRed);
    EXPECT_EQ(ruleColor(list, 1, 1, "129"), kTextBlack);
    EXPECT_EQ(ruleColor(list, 0, 1, "500"), kTextBlack);
}

// With a cell rule, KEY2 and LT both compare numbers. "C:\" and "C:\x" both read as 0, so they are
// equal. "1" differs, and "0.0" equals 0.
TEST(RuleColor, CellRuleTreatsOtherOperatorsAsNumberEquality) {
    ListModel list = listWithFirstColumn({"a"});
    addCellRule(list, 0, 1, "KEY2,C:\\");
    addCellRule(list, 0, 2, "LT,5;case(x)");
    EXPECT_EQ(ruleColor(list, 0, 1, ""), kTextRed);
    EXPECT_EQ(ruleColor(list, 0, 1, "C:\\x"), kTextRed);  // no number: 0
    EXPECT_EQ(ruleColor(list, 0, 1, "1"), kTextBlack);
    EXPECT_EQ(ruleColor(list, 0, 1, "0.0"), kTextRed);
    EXPECT_EQ(ruleColor(list, 0, 2, "5"), kTextRed);  // no case text on cell rules
}

// Adding the same rule twice keeps both copies, and the colour is unchanged.
TEST(RuleColor, RefilledRulesGiveTheSameColours) {
    ListModel list = listWithFirstColumn({"1"});
    addColumnRule(list, 0, "GT,5");
    addColumnRule(list, 0, "GT,5");
    EXPECT_EQ(list.rules.size(), 2u);
    EXPECT_EQ(ruleColor(list, 0, 0, "6"), kTextRed);
}

class ReportCritical : public testing::TestWithParam<MatchCase> {};

// reportCritical takes the rule text and the cell text directly, with no matcher object in
// between.
TEST_P(ReportCritical, AlarmsAsTheReportSays) {
    EXPECT_EQ(reportCritical(GetParam().critical, GetParam().cell), GetParam().alarming);
}

// Unlike the column matcher, KEY2 here treats "错误|error" as one literal: it alarms only on text
// containing the whole string. NE and a rule without a value never alarm. An empty cell alarms
// under LT,100000.
INSTANTIATE_TEST_SUITE_P(
    Rules, ReportCritical,
    testing::Values(MatchCase{"GT,120", "130", true}, MatchCase{"GT,120", "120", true},
                    MatchCase{"GT,120", "80", false}, MatchCase{"LT,0", "0", true}, MatchCase{"LT,0", "2", false},
                    MatchCase{"LT,100000", "", true}, MatchCase{"LT,1.0", "0.50", true},
                    MatchCase{"KEY3,FULL", "SIMPLE", true}, MatchCase{"KEY3,FULL", "FULL", false},
                    MatchCase{"KEY2,C:\\", "C:\\db\\a.mdf", true}, MatchCase{"KEY2,C:\\", "E:\\db\\a.mdf", false},
                    MatchCase{"KEY2,错误|error", "error", false}, MatchCase{"KEY2,错误|error", "x错误|errorx", true},
                    MatchCase{"ET,5", "5", true}, MatchCase{"ET,5", "6", false}, MatchCase{"KEY1,ON", "ON", true},
                    MatchCase{"KEY1,ON", "ONE", false}, MatchCase{"NE,5", "5", false}, MatchCase{"GT", "5", false},
                    MatchCase{"LT,20000;case(dbid>4)", "100", true}));

}  // namespace
}  // namespace usorn
