/*
 * Checks cron schedule parsing and next-run computation in a fixed zone with daylight saving, plus
 * the splitting of a crontab line into schedule, user and command. Instants are written as local
 * text with an offset, so the expected offset shows which side of a clock change a run falls on.
 */
#include "platform/cron_expression.h"

#include "fixed_time_zone.h"

namespace usorn {
namespace {

class CronExpressionTest : public FixedTimeZone {};

TEST_F(CronExpressionTest, NextRunFollowsTheSchedule) {
    // In this zone clocks go forward on 2026-03-29 at 02:00 and back on
    // 2026-10-25 at 03:00. 2026-12-13 is a Sunday.
    struct Case {
        // Schedule text, the instant to search after, and the expected next run as local text, or
        // none when the schedule can never run.
        const char* schedule;
        const char* after;
        const char* next;
    } cases[] = {
        {"*/15 * * * *", "2026-01-01 00:07:00 +0100", "2026-01-01 00:15:00 +0100"},
        {"*/15 * * * *", "2026-01-01 00:15:00 +0100", "2026-01-01 00:30:00 +0100"},  // strictly after
        {"0 8-18/5 * * *", "2026-12-13 13:30:00 +0100", "2026-12-13 18:00:00 +0100"},
        {"5,35 22 * * *", "2026-12-13 22:35:00 +0100", "2026-12-14 22:05:00 +0100"},
        {"0 12 31 * *", "2026-04-01 00:00:00 +0200", "2026-05-31 12:00:00 +0200"},     // April has no 31st
        {"0 0 29 2 *", "2026-03-01 00:00:00 +0100", "2028-02-29 00:00:00 +0100"},      // leap year
        {"0 0 29 2 *", "2099-03-01 00:00:00 +0100", "2104-02-29 00:00:00 +0100"},      // 2100 is no leap year
        {"0 9 13 * fri", "2026-12-13 10:00:00 +0100", "2026-12-18 09:00:00 +0100"},    // day or weekday
        {"0 9 * * mon-fri", "2026-12-18 10:00:00 +0100", "2026-12-21 09:00:00 +0100"}, // weekday only
        {"0 0 */2 * 1", "2026-12-13 00:00:00 +0100", "2026-12-21 00:00:00 +0100"},     // "*/2" and Monday
        {"0 0 * * 7", "2026-12-14 00:00:00 +0100", "2026-12-20 00:00:00 +0100"},       // 7 is Sunday
        {"0 0 * * SUN", "2026-12-14 00:00:00 +0100", "2026-12-20 00:00:00 +0100"},
        {"30 6 1 jan,JUL *", "2026-02-01 00:00:00 +0100", "2026-07-01 06:30:00 +0200"},
        {"0 0 1 1-12/3 *", "2026-12-13 00:00:00 +0100", "2027-01-01 00:00:00 +0100"},
        {"15/20 * * * *", "2026-12-13 10:40:00 +0100", "2026-12-13 10:55:00 +0100"},
        {"@hourly", "2026-12-13 10:40:00 +0100", "2026-12-13 11:00:00 +0100"},
        {"@daily", "2026-12-13 10:40:00 +0100", "2026-12-14 00:00:00 +0100"},
        {"@weekly", "2026-12-13 10:40:00 +0100", "2026-12-20 00:00:00 +0100"},
        {"@monthly", "2026-12-13 10:40:00 +0100", "2027-01-01 00:00:00 +0100"},
        {"@annually", "2026-12-13 10:40:00 +0100", "2027-01-01 00:00:00 +0100"},
        // Clocks forward: a fixed time in the skipped hour runs at the change,
        // an hourly job skips it.
        {"30 2 * * *", "2026-03-29 01:00:00 +0100", "2026-03-29 03:00:00 +0200"},
        {"30 * * * *", "2026-03-29 01:40:00 +0100", "2026-03-29 03:30:00 +0200"},
        {"0 3 * * *", "2026-03-29 01:00:00 +0100", "2026-03-29 03:00:00 +0200"},
        // Clocks back: a fixed time runs once, an hourly job twice.
        {"30 2 * * *", "2026-10-25 02:40:00 +0200", "2026-10-26 02:30:00 +0100"},
        {"30 2 * * *", "2026-10-25 01:00:00 +0200", "2026-10-25 02:30:00 +0200"},
        {"30 2 * * *", "2026-10-25 02:10:00 +0100", "2026-10-26 02:30:00 +0100"},
        {"30 * * * *", "2026-10-25 02:40:00 +0200", "2026-10-25 02:30:00 +0100"},
        {"30 * * * *", "2026-10-25 02:10:00 +0100", "2026-10-25 02:30:00 +0100"},
        {"*/20 * * * *", "2026-10-25 02:50:00 +0200", "2026-10-25 02:00:00 +0100"},
        // Never.
        {"0 0 30 2 *", "2026-01-01 00:00:00 +0100", "none"},
        {"@reboot", "2026-01-01 00:00:00 +0100", "none"},
    };
    for (const Case& c : cases) {
        std::optional<CronExpression> e = CronExpression::parse(c.schedule);
        ASSERT_TRUE(e) << c.schedule;
        // nextRun returns a time strictly after its argument, so a run exactly at the given moment
        // is skipped; an empty result prints as none.
        EXPECT_EQ(text(e->nextRun(at(c.after))), c.next) << c.schedule << " after " << c.after;
    }
}

// Rejected inputs: minute 60, hour 24, days 0 and 32, month 13, weekday 8, a reversed range, a
// zero step, four or six fields, an unknown shortcut or name, an empty list item, an empty text
// and a non-number.
TEST_F(CronExpressionTest, MalformedSchedulesAreRejected) {
    for (const char* bad : {"60 * * * *", "* 24 * * *", "0 0 0 * *", "0 0 32 * *", "0 0 * 13 *", "0 0 * * 8",
                            "5-1 * * * *", "*/0 * * * *", "* * * *", "* * * * * *", "@every", "0 0 * * funday",
                            "1,,2 * * * *", "", "a * * * *"}) {
        EXPECT_FALSE(CronExpression::parse(bad)) << bad;
    }
}

// The second argument says the line carries a user column, as in a system crontab. Spaces and tabs
// between schedule fields collapse to single spaces. The command keeps its inner spacing and loses
// trailing spaces.
TEST(CronLine, SplitsScheduleUserAndCommand) {
    std::optional<CronLineParts> system = splitCronLine("17 *\t* * *  root    cd / && run-parts --report /etc/cron.hourly", true);
    ASSERT_TRUE(system);
    EXPECT_EQ(system->schedule, "17 * * * *");
    EXPECT_EQ(system->user, "root");
    EXPECT_EQ(system->command, "cd / && run-parts --report /etc/cron.hourly");

    // A shortcut such as @daily takes the place of all five fields, and without a user column the
    // user is empty.
    std::optional<CronLineParts> shortcut = splitCronLine("@daily  /usr/bin/backup  --all ", false);
    ASSERT_TRUE(shortcut);
    EXPECT_EQ(shortcut->schedule, "@daily");
    EXPECT_EQ(shortcut->user, "");
    EXPECT_EQ(shortcut->command, "/usr/bin/backup  --all");

    EXPECT_FALSE(splitCronLine("0 0 * * *", false));          // no command
    EXPECT_FALSE(splitCronLine("0 0 * * * root", true));      // user but no command
}

}  // namespace
}  // namespace usorn
