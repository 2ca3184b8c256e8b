/*
 * Checks that cron log lines are parsed into command starts per user, and that lastRun reports the
 * latest start for a user and command. Each line is read relative to a fixed now, which decides
 * the year of stamps that carry none.
 */
#include "platform/cron_run_log.h"

#include "fixed_time_zone.h"

namespace usorn {
namespace {

class CronRunLogTest : public FixedTimeZone {};

TEST_F(CronRunLogTest, LatestStartPerUserAndCommand) {
    // A stamp without a year takes the year that keeps it from lying after this now, so Dec 31
    // falls in 2026.
    const time_t now = at("2027-01-02 12:00:00 +0100");
    struct Case {
        const char* line;
        const char* user;
        const char* command;
        const char* last;
    } cases[] = {
        // The journal's seconds count.
        {"1798887600.517201 host CRON[7]: (root) CMD (/usr/bin/a)", "root", "/usr/bin/a", "2027-01-02 12:00:00 +0100"},
        // ISO stamps with an offset, a "Z" or none (local time).
        {"2027-01-02T09:30:00.1+00:00 host CRON[8]: (root) CMD (/usr/bin/b)", "root", "/usr/bin/b",
         "2027-01-02 10:30:00 +0100"},
        {"2027-01-02T09:30:00Z host CRON[8]: (root) CMD (/usr/bin/c)", "root", "/usr/bin/c", "2027-01-02 10:30:00 +0100"},
        {"2027-01-02T09:30:00 host CRON[8]: (root) CMD (/usr/bin/d)", "root", "/usr/bin/d", "2027-01-02 09:30:00 +0100"},
        // Without a year: last December, not the coming one.
        {"Dec 31 23:59:01 host CRON[9]: (bob) CMD (echo (nested))", "bob", "echo (nested)", "2026-12-31 23:59:01 +0100"},
        {"Jan  2 11:00:00 host CRON[9]: (bob) CMD (/bin/e)", "bob", "/bin/e", "2027-01-02 11:00:00 +0100"},
        // Not a start of a command by cron.
        {"Jan  2 11:00:00 host CRON[9]: pam_unix(cron:session): session opened for user root", "root", "", "none"},
        {"Jan  2 11:00:00 host anacron[9]: (root) CMD (/bin/f)", "root", "/bin/f", "none"},
        {"Jan  2 11:00:00 host CRON[9]: (root) CMD (/bin/g", "root", "/bin/g", "none"},
    };
    // Each line gets a fresh log. The command is the text inside the outer parentheses, so
    // (nested) survives. A line whose command lacks the closing parenthesis, or whose process is
    // anacron, records nothing.
    for (const Case& c : cases) {
        CronRunLog log;
        log.addLine(c.line, now);
        EXPECT_EQ(text(log.lastRun(c.user, c.command)), c.last) << c.line;
    }

    CronRunLog log;
    log.addLine("Jan  2 10:00:00 host CRON[1]: (root) CMD (/bin/x)", now);
    log.addLine("Jan  2 11:00:00 host CRON[2]: (root) CMD (/bin/x)", now);
    log.addLine("Jan  2 09:00:00 host CRON[3]: (root) CMD (/bin/x)", now);
    // The 09:00 line was added last but is earliest, so the latest start wins regardless of order;
    // another user with the same command has no start.
    EXPECT_EQ(text(log.lastRun("root", "/bin/x")), "2027-01-02 11:00:00 +0100");
    EXPECT_EQ(text(log.lastRun("alice", "/bin/x")), "none");
}

}  // namespace
}  // namespace usorn
