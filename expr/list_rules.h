#pragma once
// Warning rules of a result list: added while a list is filled, consulted for
// every cell that is drawn.
#include <cstdint>
#include <string>
#include <string_view>

#include "expr/list_model.h"

namespace usorn {

// A rule on every row of a column, from a critical text with the six
// operators and an optional case text. Unknown operators and rules without
// an argument add nothing.
void addColumnRule(ListModel& list, int32_t column, std::string_view critical);

// A number rule on one cell: "LT" and "GT" as usual, every other operator
// compares for equality.
void addCellRule(ListModel& list, int32_t row, int32_t column, std::string_view critical);

// Text colour of a cell: red when a rule of its column (and row) alarms,
// otherwise black.
uint32_t ruleColor(const ListModel& list, int32_t row, int32_t column, const std::string& cellText);

}  // namespace usorn
