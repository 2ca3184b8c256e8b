#pragma once
// Tests of a cell text against a warning rule ("GT,85", "KEY3,FULL", ...).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace usorn {

class Matcher {
public:
    virtual ~Matcher() = default;
    // True when the cell text is alarming. The base never alarms.
    virtual bool match(const std::string& cell) const;

    // The case text of the rule ("case(dbid>4)"); its presence alone makes a
    // list alarm only on rows whose first column is 4 or more.
    std::string caseText;
};

// "LT" (mode 1, <=), "GT" (mode 2, >=), "ET" (mode 0, ==) on the cell's
// number (atof rules, an empty cell is 0).
class NumberMatcher : public Matcher {
public:
    NumberMatcher(int32_t mode, double threshold) : threshold(threshold), mode(mode) {}
    bool match(const std::string& cell) const override;

    double threshold;
    int32_t mode;
};

// "KEY1" (mode 10, whole text equal), "KEY2" (mode 11, contains any of the
// "|"-separated keywords), "KEY3" (mode 12, does not contain the key).
class KeyMatcher : public Matcher {
public:
    KeyMatcher(int32_t mode, std::string key);
    bool match(const std::string& cell) const override;

    std::string key;
    std::vector<std::string> keys;
    int32_t mode;
};

// The parts of a critical text: operator, argument (the piece after the
// first comma) and case text (the piece after the first ";").
struct CriticalRule {
    std::string op;
    std::string argument;
    std::string caseText;
    bool hasArgument = false;
};

CriticalRule parseCriticalRule(std::string_view critical);

// The matcher of a critical text for list columns: none for an operator
// outside the six or a rule without argument.
std::unique_ptr<Matcher> makeMatcher(std::string_view critical);

}  // namespace usorn
