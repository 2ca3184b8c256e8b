/*
 * Checks how a schedule setting text maps to a plan number and on which local hours each plan
 * fires. The text must match exactly, and a plan fires during the whole of its hour on its day.
 */
#include "monitor/schedule_plan.h"

#include <gtest/gtest.h>

namespace usorn {
namespace {

std::time_t localTime(int year, int month, int day, int hour, int minute = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

TEST(SchedulePlan, SettingTextsAreComparedExactly) {
    EXPECT_EQ(schedulePlan("每月初凌晨3点"), 1);
    EXPECT_EQ(schedulePlan("每月初中午12点"), 2);
    EXPECT_EQ(schedulePlan("每月末凌晨3点"), 3);
    EXPECT_EQ(schedulePlan("每月末中午12点"), 4);
    EXPECT_EQ(schedulePlan("不自动巡检"), 0);
    EXPECT_EQ(schedulePlan(""), 0);
    // One trailing space already makes the text unknown, giving plan 0.
    EXPECT_EQ(schedulePlan("每月初中午12点 "), 0);
}

struct FireCase {
    int plan;
    int year, month, day, hour, minute;
    bool fires;
};

class PlanFiring : public testing::TestWithParam<FireCase> {};

// Plans 1 and 2 fire on the 14th but not the 1st, at hours 3 and 12 through minute 59. Plans 3 and
// 4 fire on a month's last day, following leap years: 28 February 2023, 29 but not 28 February
// 2024, 30 April, 31 May and 31 December. Plan 0 never fires.
TEST_P(PlanFiring, FiresOnTheDayDuringTheHour) {
    const FireCase& c = GetParam();
    EXPECT_EQ(planFires(c.plan, localTime(c.year, c.month, c.day, c.hour, c.minute)), c.fires);
}

INSTANTIATE_TEST_SUITE_P(
    Dates, PlanFiring,
    testing::Values(FireCase{1, 2024, 5, 14, 3, 0, true}, FireCase{1, 2024, 5, 14, 3, 59, true},
                    FireCase{1, 2024, 5, 14, 4, 0, false}, FireCase{1, 2024, 5, 1, 3, 0, false},
                    FireCase{2, 2024, 5, 14, 12, 30, true}, FireCase{2, 2024, 5, 14, 3, 0, false},
                    FireCase{3, 2024, 5, 31, 3, 10, true}, FireCase{3, 2024, 5, 30, 3, 10, false},
                    FireCase{4, 2023, 2, 28, 12, 0, true}, FireCase{4, 2024, 2, 28, 12, 0, false},
                    FireCase{4, 2024, 2, 29, 12, 0, true}, FireCase{4, 2024, 12, 31, 12, 0, true},
                    FireCase{3, 2024, 4, 30, 3, 0, true}, FireCase{0, 2024, 5, 14, 3, 0, false}));

}  // namespace
}  // namespace usorn
