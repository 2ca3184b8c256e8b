/*
 * Tests the machine task service against a fake machine built under a temporary directory: cron
 * tables, periodic directories, timer unit files with enablement links, a timer stamp file, a
 * syslog and, in some tests, proc entries. SetUp writes the tree and builds TaskSources for it
 * with a fixed current time. Each test then connects a MachineTaskService, opens the root folder
 * and checks each task's name, state, last and next run times, hidden flag and definition. One
 * test installs a queryUnits callback to show how service-manager answers override the state read
 * from files, and a free test checks parsing of unit show output.
 */
#include "platform/machine_task_service.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

#include "fixed_time_zone.h"
#include "platform/timer_tasks.h"

namespace usorn {
namespace {

namespace fs = std::filesystem;

// A small machine: a system crontab, cron.d, one user's crontab, periodic
// directories, timer units (enabled, disabled, masked, static, an enabled
// template instance, one with a drop-in) and a syslog with cron runs.
class MachineTaskServiceTest : public FixedTimeZone {
protected:
    void SetUp() override {
        FixedTimeZone::SetUp();
        // The process id keeps concurrent test processes from sharing a tree, and remove_all
        // clears anything an earlier run left behind.
        root_ = fs::temp_directory_path() / ("usorn_tasks_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        write("etc/passwd", "root:x:0:0:root:/root:/bin/bash\nalice:x:1000:1000::/home/alice:/bin/sh\n");
        // Task names count lines from 1, including comment and blank lines, so the two run-parts
        // lines are /etc/crontab:4 and :5, minute 61 is :6 and the unknown user is :7.
        write("etc/crontab",
              "# /etc/crontab: system-wide crontab\n"
              "SHELL=/bin/sh\n"
              "\n"
              "17 *\t* * *\troot\tcd / && run-parts --report /etc/cron.hourly\n"
              "25 6\t* * *\troot\ttest -x /usr/sbin/anacron || { cd / && run-parts --report /etc/cron.daily; }\n"
              "61 * * * * root /bin/never\n"
              "0 1 * * * nobody /bin/true\n");
        // The .dpkg-old copy is expected as a hidden, Disabled task, and the dot-file placeholders
        // produce no task at all.
        write("etc/cron.d/php", "09,39 *     * * *     root   /usr/lib/php/sessionclean\n");
        write("etc/cron.d/php.dpkg-old", "09 *     * * *     root   /usr/lib/php/old\n");
        write("etc/cron.d/.placeholder", "# placeholder\n");
        write("etc/cron.hourly/.placeholder", "");
        // Modes matter: executable scripts in periodic directories are Ready, while notexec at
        // 0644 is expected Disabled.
        write("etc/cron.hourly/sysstat", "#!/bin/sh\n", 0755);
        write("etc/cron.daily/logrotate", "#!/bin/sh\n", 0755);
        write("etc/cron.daily/notexec", "#!/bin/sh\n", 0644);
        // No crontab line runs cron.weekly, so man-db here is expected with state Unknown and no
        // times.
        write("etc/cron.weekly/man-db", "#!/bin/sh\n", 0755);
        write("var/spool/cron/crontabs/alice", "MAILTO=alice\n*/5 * * * * /home/alice/poll.sh\n@reboot /home/alice/start.sh\n");

        // The unit's own OnCalendar runs at 6:00 and 18:00, but the drop-in below clears it with
        // an empty OnCalendar= and sets 20:00, and the expected next run of 20:00 shows that the
        // drop-in wins.
        write("lib/systemd/system/apt-daily.timer",
              "[Unit]\nDescription=Daily apt download activities\n\n[Timer]\nOnCalendar=*-*-* 6,18:00\n"
              "Persistent=true\n\n[Install]\nWantedBy=timers.target\n");
        write("etc/systemd/system/apt-daily.timer.d/override.conf", "[Timer]\nOnCalendar=\nOnCalendar=*-*-* 20:00\n");
        // fstrim has an [Install] section but no wants link, so it is expected Disabled;
        // static.timer has no [Install] section and is expected Unknown.
        write("lib/systemd/system/fstrim.timer", "[Timer]\nOnCalendar=weekly\n\n[Install]\nWantedBy=timers.target\n");
        write("lib/systemd/system/man-db.timer", "[Timer]\nOnCalendar=daily\n\n[Install]\nWantedBy=timers.target\n");
        write("lib/systemd/system/static.timer", "[Timer]\nOnCalendar=hourly\n");
        write("lib/systemd/system/pg_dump@.timer", "[Timer]\nOnCalendar=*-*-* 01:00\n\n[Install]\nWantedBy=timers.target\n");
        // Link targets are written as given, not placed under root_.
        link("etc/systemd/system/timers.target.wants/apt-daily.timer", "/lib/systemd/system/apt-daily.timer");
        link("etc/systemd/system/timers.target.wants/man-db.timer", "/lib/systemd/system/man-db.timer");
        // An enablement link for the instance pg_dump@main of the template unit pg_dump@ makes
        // that instance a Ready task.
        link("etc/systemd/system/timers.target.wants/pg_dump@main.timer", "/lib/systemd/system/pg_dump@.timer");
        // man-db.timer is wanted by timers.target but also linked to /dev/null, and the masking
        // link makes it Disabled.
        link("etc/systemd/system/man-db.timer", "/dev/null");
        // The stamp file's modification time is what the expected last run of apt-daily.timer
        // (2026-12-12 20:03) matches.
        write("var/lib/systemd/timers/stamp-apt-daily.timer", "");
        const time_t stamp = at("2026-12-12 20:03:00 +0100");
        struct utimbuf times {stamp, stamp};
        ::utime((root_ / "var/lib/systemd/timers/stamp-apt-daily.timer").c_str(), &times);

        // Both ISO and yearless syslog timestamps are used. The two alice lines are out of order,
        // and the expected last run of 07:55:01 shows the latest time is taken, not the last line.
        // The sshd line has the same text but is not from CRON, so it must not count.
        write("var/log/syslog",
              "2026-12-13T07:17:01.104+01:00 host CRON[100]: (root) CMD (cd / && run-parts --report /etc/cron.hourly)\n"
              "Dec 12 06:25:01 host CRON[101]: (root) CMD (test -x /usr/sbin/anacron || { cd / && run-parts --report "
              "/etc/cron.daily; })\n"
              "Dec 13 07:55:01 host CRON[102]: (alice) CMD (/home/alice/poll.sh)\n"
              "Dec 13 07:50:01 host CRON[103]: (alice) CMD (/home/alice/poll.sh)\n"
              "Dec 13 07:55:01 host sshd[104]: (alice) CMD (/home/alice/poll.sh) not cron\n");

        sources_ = taskSourcesUnder(root_.string());
        sources_.now = at("2026-12-13 08:00:00 +0100");
    }
    void TearDown() override {
        fs::remove_all(root_);
        FixedTimeZone::TearDown();
    }

    // chmod after writing sets the exact mode, since the mode argument of chmod is not masked by
    // the umask.
    void write(const std::string& relative, const std::string& content, mode_t mode = 0644) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        ::chmod(path.c_str(), mode);
    }
    void link(const std::string& relative, const std::string& target) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        fs::create_symlink(target, path);
    }
    // rfind(prefix, 0) == 0 is a starts-with test; timer names carry no path and are returned
    // unchanged.
    std::string relative(const std::string& name) const {
        const std::string prefix = root_.string();
        return name.rfind(prefix, 0) == 0 ? name.substr(prefix.size()) : name;
    }

    // Starting error at 1 makes the check after getFolder prove that the call set it to 0. On a
    // failure the EXPECTs record it and an empty list is returned.
    std::vector<ScheduledTask> rootTasks(bool includeHidden) {
        MachineTaskService service(sources_);
        EXPECT_EQ(service.connect(), 0u);
        uint32_t error = 1;
        std::unique_ptr<ITaskFolder> folder = service.getFolder("\\", error);
        EXPECT_EQ(error, 0u);
        if (!folder) return {};
        std::optional<std::vector<ScheduledTask>> tasks = folder->getTasks(includeHidden, error);
        EXPECT_TRUE(tasks);
        return tasks ? *tasks : std::vector<ScheduledTask>();
    }

    fs::path root_;
    TaskSources sources_;
};

TEST_F(MachineTaskServiceTest, RootFolderHoldsEveryJobOfTheMachine) {
    struct Expected {
        const char* name;
        TaskState state;
        const char* last;
        const char* next;
        bool hidden;
    } expected[] = {
        {"/etc/crontab:4", TaskState::Ready, "2026-12-13 07:17:01 +0100", "2026-12-13 08:17:00 +0100", false},
        {"/etc/crontab:5", TaskState::Ready, "2026-12-12 06:25:01 +0100", "2026-12-14 06:25:00 +0100", false},
        {"/etc/crontab:6", TaskState::Disabled, "none", "none", false},  // minute 61
        {"/etc/crontab:7", TaskState::Disabled, "none", "none", false},  // no such user
        {"/etc/cron.d/php:1", TaskState::Ready, "none", "2026-12-13 08:09:00 +0100", false},
        {"/etc/cron.d/php.dpkg-old:1", TaskState::Disabled, "none", "none", true},
        {"/var/spool/cron/crontabs/alice:2", TaskState::Ready, "2026-12-13 07:55:01 +0100",
         "2026-12-13 08:05:00 +0100", false},
        {"/var/spool/cron/crontabs/alice:3", TaskState::Ready, "none", "none", false},  // @reboot
        {"/etc/cron.hourly/sysstat", TaskState::Ready, "2026-12-13 07:17:01 +0100", "2026-12-13 08:17:00 +0100",
         false},
        {"/etc/cron.daily/logrotate", TaskState::Ready, "2026-12-12 06:25:01 +0100", "2026-12-14 06:25:00 +0100",
         false},
        {"/etc/cron.daily/notexec", TaskState::Disabled, "2026-12-12 06:25:01 +0100", "none", false},
        {"/etc/cron.weekly/man-db", TaskState::Unknown, "none", "none", false},  // nothing starts cron.weekly
        {"apt-daily.timer", TaskState::Ready, "2026-12-12 20:03:00 +0100", "2026-12-13 20:00:00 +0100", false},
        {"fstrim.timer", TaskState::Disabled, "none", "none", false},
        {"man-db.timer", TaskState::Disabled, "none", "none", false},  // masked
        {"pg_dump@main.timer", TaskState::Ready, "none", "2026-12-14 01:00:00 +0100", false},
        {"static.timer", TaskState::Unknown, "none", "2026-12-13 09:00:00 +0100", false},
    };
    const std::vector<ScheduledTask> tasks = rootTasks(true);
    // ASSERT rather than EXPECT, because the loop indexes expected with every task index.
    ASSERT_EQ(tasks.size(), std::size(expected));
    for (size_t i = 0; i < tasks.size(); ++i) {
        const ScheduledTask& task = tasks[i];
        const Expected& e = expected[i];
        ASSERT_TRUE(task.name);
        EXPECT_EQ(relative(*task.name), e.name);
        EXPECT_EQ(task.state, e.state) << e.name;
        EXPECT_EQ(text(task.lastRunTime), e.last) << e.name;
        EXPECT_EQ(text(task.nextRunTime), e.next) << e.name;
        EXPECT_EQ(task.hidden, e.hidden) << e.name;
    }
    // Definitions: the cron line as written, the job line that runs a
    // periodic directory, the unit file with its drop-ins.
    EXPECT_EQ(tasks[4].definition, "09,39 *     * * *     root   /usr/lib/php/sessionclean");
    // Index 9 is cron.daily/logrotate, whose definition is the crontab line that runs cron.daily,
    // with its tabs kept.
    EXPECT_EQ(tasks[9].definition, "25 6\t* * *\troot\ttest -x /usr/sbin/anacron || { cd / && run-parts --report "
                                   "/etc/cron.daily; }");
    EXPECT_NE(tasks[12].definition.find("Description=Daily apt download activities"), std::string::npos);
    // A timer's definition holds the unit file followed by each drop-in, headed by a line ending
    // in its file name.
    EXPECT_NE(tasks[12].definition.find("override.conf\n[Timer]\nOnCalendar=\n"), std::string::npos);
}

// The fixture has exactly one hidden task, the .dpkg-old file, so the visible list is one shorter.
TEST_F(MachineTaskServiceTest, HiddenJobsOnlyWhenAskedFor) {
    const std::vector<ScheduledTask> all = rootTasks(true);
    const std::vector<ScheduledTask> visible = rootTasks(false);
    EXPECT_EQ(visible.size() + 1, all.size());
    for (const ScheduledTask& task : visible) EXPECT_FALSE(task.hidden) << *task.name;
}

TEST_F(MachineTaskServiceTest, CronJobsCannotRunWithoutTheDaemon) {
    // Once a proc tree exists with no process named cron, cron-driven tasks are expected Disabled
    // with no next run, while timers are unaffected.
    write("proc/1/comm", "systemd\n");
    write("proc/412/comm", "sshd\n");
    // proc/self is not a numeric directory, so its cron name must not count as a running daemon.
    write("proc/self/comm", "cron\n");  // not a process number
    // Each call builds a new service through rootTasks, so files written between calls are seen; a
    // missing task yields an Unknown and "missing" pair.
    auto stateOf = [this](const std::string& name) {
        for (const ScheduledTask& task : rootTasks(true))
            if (relative(*task.name) == name) return std::make_pair(task.state, text(task.nextRunTime));
        return std::make_pair(TaskState::Unknown, std::string("missing"));
    };
    EXPECT_EQ(stateOf("/etc/cron.d/php:1"), std::make_pair(TaskState::Disabled, std::string("none")));
    EXPECT_EQ(stateOf("/etc/cron.daily/logrotate"), std::make_pair(TaskState::Disabled, std::string("none")));
    EXPECT_EQ(stateOf("apt-daily.timer").first, TaskState::Ready);

    // A numeric process named cron turns the php job back to Ready with its next run at minute 09.
    write("proc/977/comm", "cron\n");
    EXPECT_EQ(stateOf("/etc/cron.d/php:1"), std::make_pair(TaskState::Ready, std::string("2026-12-13 08:09:00 +0100")));
}

// A folder is only available after connect, and "\\" is the only path that yields one.
TEST_F(MachineTaskServiceTest, OnlyTheRootFolderExists) {
    MachineTaskService service(sources_);
    uint32_t error = 0;
    EXPECT_FALSE(service.getFolder("\\", error)) << "a folder before connecting";
    EXPECT_NE(error, 0u);
    ASSERT_EQ(service.connect(), 0u);
    EXPECT_FALSE(service.getFolder("\\Microsoft", error));
    EXPECT_NE(error, 0u);
    EXPECT_TRUE(service.getFolder("\\", error));
}

// A root with no files still connects and gives an empty folder, not an error.
TEST_F(MachineTaskServiceTest, EmptyMachineHasAnEmptyRootFolder) {
    sources_ = taskSourcesUnder((root_ / "nothing").string());
    EXPECT_TRUE(rootTasks(true).empty());
}

TEST_F(MachineTaskServiceTest, RunningServiceManagerIsAskedForTimerState) {
    // With run/systemd/system present the service asks queryUnits; without it the callback is
    // never used.
    fs::create_directories(root_ / "run/systemd/system");
    std::vector<std::vector<std::string>> asked;
    // The first query lists timers (apt-daily.timer first) and the second the services they
    // trigger. Unit status fields are in the order unit file state, active state, sub state,
    // triggers, last trigger, next elapse.
    sources_.queryUnits = [&asked, this](const std::vector<std::string>& units) {
        asked.push_back(units);
        std::map<std::string, UnitStatus> status;
        if (units.front() == "apt-daily.timer") {
            status["apt-daily.timer"] = {"enabled", "active", "waiting", "apt-daily.service",
                                         at("2026-12-13 06:11:00 +0100"), at("2026-12-13 18:42:00 +0100")};
            status["fstrim.timer"] = {"disabled", "inactive", "dead", "fstrim.service", std::nullopt, std::nullopt};
            status["static.timer"] = {"static", "active", "waiting", "static.service", std::nullopt, std::nullopt};
        } else {
            status["static.service"] = {"static", "activating", "start", "", std::nullopt, std::nullopt};
            status["apt-daily.service"] = {"static", "active", "exited", "", std::nullopt, std::nullopt};
        }
        return status;
    };
    // The pointers stay valid because tasks lives until the end of the test.
    std::map<std::string, const ScheduledTask*> byName;
    const std::vector<ScheduledTask> tasks = rootTasks(true);
    for (const ScheduledTask& task : tasks) byName[*task.name] = &task;
    ASSERT_EQ(asked.size(), 2u);
    // The second query lists the Triggers values the manager reported, in sorted order, so
    // pg_dump's service, whose timer was not reported, is not asked for.
    EXPECT_EQ(asked[1], (std::vector<std::string>{"apt-daily.service", "fstrim.service", "static.service"}));

    // Times come from the manager: LastTriggerUSec and NextElapseUSecRealtime replace the stamp
    // file and the computed calendar time.
    EXPECT_EQ(byName["apt-daily.timer"]->state, TaskState::Ready);  // its oneshot service has finished
    EXPECT_EQ(text(byName["apt-daily.timer"]->lastRunTime), "2026-12-13 06:11:00 +0100");
    EXPECT_EQ(text(byName["apt-daily.timer"]->nextRunTime), "2026-12-13 18:42:00 +0100");
    EXPECT_EQ(byName["fstrim.timer"]->state, TaskState::Disabled);
    // static.service is activating, so its timer is Running; with no next elapse reported, the
    // calendar time computed from files is kept.
    EXPECT_EQ(byName["static.timer"]->state, TaskState::Running);
    EXPECT_EQ(text(byName["static.timer"]->nextRunTime), "2026-12-13 09:00:00 +0100");  // computed
    // A unit the manager does not report keeps the state its files give.
    EXPECT_EQ(byName["pg_dump@main.timer"]->state, TaskState::Ready);
}

TEST(UnitShowOutput, BlocksBecomeUnitStatus) {
    // Blocks are separated by a blank line and keyed by Id. "@" followed by seconds gives a time,
    // while "n/a" and "@0" give no time.
    const std::map<std::string, UnitStatus> units = parseUnitShowOutput(
        "Id=apt-daily.timer\nUnitFileState=enabled\nActiveState=active\nSubState=waiting\n"
        "Triggers=apt-daily.service\nLastTriggerUSec=@1765602660\nNextElapseUSecRealtime=@1765647720\n\n"
        "Id=fstrim.timer\nUnitFileState=disabled\nActiveState=inactive\nLastTriggerUSec=n/a\n"
        "NextElapseUSecRealtime=@0\n");
    ASSERT_EQ(units.size(), 2u);
    const UnitStatus& apt = units.at("apt-daily.timer");
    EXPECT_EQ(apt.unitFileState, "enabled");
    EXPECT_EQ(apt.subState, "waiting");
    EXPECT_EQ(apt.triggers, "apt-daily.service");
    EXPECT_EQ(apt.lastTrigger, std::optional<time_t>(1765602660));
    EXPECT_EQ(apt.nextElapse, std::optional<time_t>(1765647720));
    EXPECT_FALSE(units.at("fstrim.timer").lastTrigger);
    EXPECT_FALSE(units.at("fstrim.timer").nextElapse);
}

}  // namespace
}  // namespace usorn
