/*
 * Parses critical texts such as "GT,85;case(...)" into an operator, an argument and a case text,
 * and builds the matching Matcher. Number rules compare the cell's leading number with a
 * threshold, and key rules compare or search text. The integer mode chosen in makeMatcher drives
 * the switch in each match method. Operators outside the six, and texts without an argument,
 * produce no matcher.
 */
#include "expr/matcher.h"

#include "expr/number_text.h"

namespace usorn {

namespace {

// Splits on the separator and drops empty pieces, so "a||b|" gives "a" and "b" and an empty text
// gives nothing. Running to size() inclusive keeps the last piece.
std::vector<std::string_view> splitDropEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

}  // namespace

bool Matcher::match(const std::string&) const { return false; }

bool NumberMatcher::match(const std::string& cell) const {
    const double number = numberOf(cell);
    switch (mode) {
        case 1: return number <= threshold;
        case 2: return number >= threshold;
        default: return number == threshold;
    }
}

KeyMatcher::KeyMatcher(int32_t mode, std::string key) : key(std::move(key)), mode(mode) {
    if (mode == 11) {
        // Uses this->key because the parameter was moved from. Only mode 11 splits, so "FULL|DOWN"
        // gives the keywords "FULL" and "DOWN"; other modes leave keys empty.
        for (std::string_view piece : splitDropEmpty(this->key, '|')) keys.emplace_back(piece);
    }
}

bool KeyMatcher::match(const std::string& cell) const {
    switch (mode) {
        case 10: return cell == key;
        case 11:
            for (const std::string& keyword : keys) {
                if (cell.find(keyword) != std::string::npos) return true;
            }
            return false;
        case 12: return cell.find(key) == std::string::npos;
        default: return false;
    }
}

CriticalRule parseCriticalRule(std::string_view critical) {
    CriticalRule rule;
    std::vector<std::string_view> pieces = splitDropEmpty(critical, ';');
    if (pieces.empty()) return rule;
    // The case text is the second ";" piece after empties are dropped. "GT,85;case(dbid>4)" gives
    // op "GT", argument "85" and that case text. In "GT,85,9" the argument stops at "85".
    if (pieces.size() > 1) rule.caseText = pieces[1];
    const std::string_view first = pieces[0];
    const size_t comma = first.find(',');
    rule.op = first.substr(0, comma);
    if (comma != std::string_view::npos) {
        rule.hasArgument = true;
        std::string_view rest = first.substr(comma + 1);
        rule.argument = rest.substr(0, rest.find(','));
    }
    return rule;
}

std::unique_ptr<Matcher> makeMatcher(std::string_view critical) {
    const CriticalRule rule = parseCriticalRule(critical);
    if (!rule.hasArgument) return nullptr;
    std::unique_ptr<Matcher> matcher;
    // The threshold is read once here with atof rules, so "GT,abc" compares against 0.
    if (rule.op == "LT") matcher = std::make_unique<NumberMatcher>(1, numberOf(rule.argument));
    else if (rule.op == "GT") matcher = std::make_unique<NumberMatcher>(2, numberOf(rule.argument));
    else if (rule.op == "ET") matcher = std::make_unique<NumberMatcher>(0, numberOf(rule.argument));
    else if (rule.op == "KEY1") matcher = std::make_unique<KeyMatcher>(10, rule.argument);
    else if (rule.op == "KEY2") matcher = std::make_unique<KeyMatcher>(11, rule.argument);
    else if (rule.op == "KEY3") matcher = std::make_unique<KeyMatcher>(12, rule.argument);
    // Only a recognised operator reaches this point with a matcher, and its case text is copied
    // for ruleColor.
    if (matcher) matcher->caseText = rule.caseText;
    return matcher;
}

}  // namespace usorn
