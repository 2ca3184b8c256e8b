/*
 * Turns the schedule setting text into a plan number, and decides from the local calendar whether
 * that plan fires in the hour of a given time.
 */
#include "monitor/schedule_plan.h"

namespace usorn {

int schedulePlan(const std::string& setting) {
    if (setting == "每月初凌晨3点") return 1;
    if (setting == "每月初中午12点") return 2;
    if (setting == "每月末凌晨3点") return 3;
    if (setting == "每月末中午12点") return 4;
    return 0;
}

bool isLastDayOfMonth(std::time_t time) {
    std::tm today{};
    std::tm tomorrow{};
    // Example: on the 31st of January the next day is the 1st, and 31 > 1 gives true; on the 30th,
    // 30 > 31 is false.
    std::time_t next = time + 86400;
    localtime_r(&time, &today);
    localtime_r(&next, &tomorrow);
    return today.tm_mday > tomorrow.tm_mday;
}

bool planFires(int plan, std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    switch (plan) {
        // Plans 1 and 2 match every poll during that whole hour; running only once per month is
        // left to the caller.
        case 1: return local.tm_mday == 14 && local.tm_hour == 3;
        case 2: return local.tm_mday == 14 && local.tm_hour == 12;
        case 3: return isLastDayOfMonth(time) && local.tm_hour == 3;
        case 4: return isLastDayOfMonth(time) && local.tm_hour == 12;
        default: return false;
    }
}

}  // namespace usorn
