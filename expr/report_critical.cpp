/*
 * Tests a report cell against a critical text such as "GT,85", parsing the rule on every call.
 * Numbers are compared with atof rules, and KEY2 looks for the whole argument without splitting on
 * "|".
 */
#include "expr/report_critical.h"

#include "expr/number_text.h"

namespace usorn {

bool reportCritical(std::string_view critical, std::string_view cell) {
    const size_t comma = critical.find(',');
    if (comma == std::string_view::npos) return false;
    const std::string_view op = critical.substr(0, comma);
    std::string_view argument = critical.substr(comma + 1);
    // Only the text between the first and second comma is the argument, so "GT,85;case(...)"
    // compares with 85 and drops the case text.
    argument = argument.substr(0, argument.find(','));
    if (op == "LT") return numberOf(cell) <= numberOf(argument);
    if (op == "GT") return numberOf(cell) >= numberOf(argument);
    if (op == "ET") return numberOf(cell) == numberOf(argument);
    if (op == "KEY1") return cell == argument;
    if (op == "KEY2") return cell.find(argument) != std::string_view::npos;
    if (op == "KEY3") return cell.find(argument) == std::string_view::npos;
    return false;
}

}  // namespace usorn
