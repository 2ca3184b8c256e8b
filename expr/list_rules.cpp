/*
 * Turns critical texts into colouring rules on a list and decides each drawn cell's text colour
 * from those rules. Column rules get their matcher from makeMatcher, with any case text. Cell
 * rules parse a plain number rule themselves and carry no case text. Rules are kept in the order
 * they were added, and ruleColor consults them in that order.
 */
#include "expr/list_rules.h"

#include "expr/number_text.h"

namespace usorn {

void addColumnRule(ListModel& list, int32_t column, std::string_view critical) {
    std::unique_ptr<Matcher> matcher = makeMatcher(critical);
    if (!matcher) return;
    auto rule = std::make_unique<LVDrawCondition>();
    rule->column = column;
    rule->row = -1;
    rule->matcher = std::move(matcher);
    list.rules.push_back(std::move(rule));
}

void addCellRule(ListModel& list, int32_t row, int32_t column, std::string_view critical) {
    const size_t comma = critical.find(',');
    if (comma == std::string_view::npos) return;
    const std::string_view op = critical.substr(0, comma);
    std::string_view argument = critical.substr(comma + 1);
    argument = argument.substr(0, argument.find(','));
    // Any operator other than "LT" or "GT" falls to mode 0, equality, so "KEY1,5" on a cell tests
    // the number 5.
    const int32_t mode = op == "LT" ? 1 : op == "GT" ? 2 : 0;
    auto rule = std::make_unique<LVDrawCondition>();
    rule->column = column;
    rule->row = row;
    rule->matcher = std::make_unique<NumberMatcher>(mode, numberOf(argument));
    list.rules.push_back(std::move(rule));
}

uint32_t ruleColor(const ListModel& list, int32_t row, int32_t column, const std::string& cellText) {
    uint32_t color = kTextBlack;
    for (const auto& rule : list.rules) {
        if (rule->column != column) continue;
        if (rule->row >= 0 && rule->row != row) continue;
        if (!rule->matcher || !rule->matcher->match(cellText)) continue;
        // A rule with a case text, on a row whose first cell reads as an integer below 4, ends the
        // scan altogether. The colour already chosen stays, and later rules are not checked. A
        // negative row skips this test.
        if (!rule->matcher->caseText.empty() && row >= 0 &&
            integerOf(list.cellText(static_cast<size_t>(row), 0)) < 4) {
            break;
        }
        // Later alarming rules overwrite earlier ones, so the last applicable match decides the
        // colour.
        color = rule->color;
    }
    return color;
}

}  // namespace usorn
