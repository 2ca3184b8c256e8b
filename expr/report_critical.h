#pragma once
// The warning test of spreadsheet reports: a cell with a critical text is
// written red when alarming, green otherwise.
#include <string_view>

namespace usorn {

// "LT"/"GT" compare numbers inclusively, "KEY2" alarms when the cell holds
// the whole argument, "KEY3" when it does not; "ET" and "KEY1" test as in
// the lists (equal number, equal text). Anything else never alarms.
bool reportCritical(std::string_view critical, std::string_view cell);

}  // namespace usorn
