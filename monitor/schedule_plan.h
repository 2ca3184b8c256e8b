#pragma once
// The monthly automatic inspection plan chosen by the "schedule" setting.
#include <ctime>
#include <string>

namespace usorn {

// 0 never; 1 the 14th at hour 3; 2 the 14th at hour 12; 3 the last day of
// the month at hour 3; 4 the last day of the month at hour 12. The setting
// text is compared exactly; any other text is 0.
int schedulePlan(const std::string& setting);

// True when the local day of the time is the last of its month: the day
// 86400 seconds later has a smaller day number.
bool isLastDayOfMonth(std::time_t time);

// True when the plan fires during the local hour of the time.
bool planFires(int plan, std::time_t time);

}  // namespace usorn
