// Services, start-up commands, drivers, packages, events and the firewall
// against fixture trees.
#include <gtest/gtest.h>

#include "tests/platform/wmi_fixture.h"

using namespace usorn;
using usorn::testing::FixtureTree;
using usorn::testing::prop;
using usorn::testing::runQuery;

namespace {

// ssh (enabled), cron (enabled), debug-shell (disabled), foo (masked), an
// alias and a template with one enabled instance.
void writeUnits(const FixtureTree& tree) {
    // The ssh unit has both ExecStartPre and ExecStart, and only ExecStart becomes PathName and
    // Command.
    tree.write("/lib/systemd/system/ssh.service",
               "[Unit]\nDescription=OpenBSD Secure Shell server\n[Service]\nExecStartPre=/usr/sbin/sshd -t\n"
               "ExecStart=/usr/sbin/sshd -D $SSHD_OPTS\n");
    // The leading '-' on cron's ExecStart is dropped, so Command is /usr/sbin/cron -f. User=
    // becomes both StartName and the start-up command's User.
    tree.write("/lib/systemd/system/cron.service",
               "[Unit]\nDescription=Regular background program processing daemon\n[Service]\n"
               "ExecStart=-/usr/sbin/cron -f\nUser=cronuser\n");
    // No wants link points at debug-shell, so it reports StartMode Manual and is left out of the
    // start-up commands.
    tree.write("/lib/systemd/system/debug-shell.service", "[Unit]\nDescription=Early root shell\n[Service]\n"
                                                          "ExecStart=/bin/sh\n");
    tree.write("/lib/systemd/system/foo.service", "[Service]\nExecStart=/bin/foo\n");
    tree.write("/lib/systemd/system/getty@.service", "[Unit]\nDescription=Getty on %I\n[Service]\n"
                                                    "ExecStart=-/sbin/agetty %I\n");
    // Under /etc/systemd/system, a link to /dev/null masks foo, so foo reports StartMode Disabled
    // although its unit file exists.
    tree.link("/etc/systemd/system/foo.service", "/dev/null");
    // Only five names come back, so this alias does not show up as a service of its own.
    tree.link("/etc/systemd/system/sshd.service", "/lib/systemd/system/ssh.service");
    // A link in a target's .wants directory gives a unit StartMode Auto, and both ssh and cron get
    // it this way.
    tree.link("/etc/systemd/system/multi-user.target.wants/ssh.service", "/lib/systemd/system/ssh.service");
    tree.link("/etc/systemd/system/multi-user.target.wants/cron.service", "/lib/systemd/system/cron.service");
    tree.link("/etc/systemd/system/getty.target.wants/getty@tty1.service", "/lib/systemd/system/getty@.service");
}

// Gathers one property from every object in result order, so a whole column can be checked with
// one EXPECT_EQ.
std::vector<std::string> column(const std::vector<WmiObject>& objects, const std::string& name) {
    std::vector<std::string> values;
    for (const WmiObject& object : objects) values.push_back(prop(object, name));
    return values;
}

}  // namespace

// Rows come back sorted by Name, which puts cron at index 0 and ssh at index 4.
TEST(WmiServiceTest, UnitFilesAreStoppedWhenNoServiceManagerRuns) {
    FixtureTree tree;
    writeUnits(tree);
    auto objects = runQuery(SystemSource::fixture(tree.root()), "SELECT * FROM Win32_Service");
    EXPECT_EQ(column(objects, "Name"),
              (std::vector<std::string>{"cron", "debug-shell", "foo", "getty@tty1", "ssh"}));
    EXPECT_EQ(column(objects, "StartMode"), (std::vector<std::string>{"Auto", "Manual", "Disabled", "Auto", "Auto"}));
    EXPECT_EQ(column(objects, "State"), std::vector<std::string>(5, "Stopped"));
    EXPECT_EQ(column(objects, "ProcessId"), std::vector<std::string>(5, "0"));
    EXPECT_EQ(prop(objects[4], "PathName"), "/usr/sbin/sshd -D $SSHD_OPTS");
    EXPECT_EQ(prop(objects[4], "DisplayName"), "OpenBSD Secure Shell server");
    EXPECT_EQ(prop(objects[0], "StartName"), "cronuser");
    EXPECT_EQ(prop(objects[0], "Status"), "OK");
    EXPECT_EQ(prop(objects[0], "ExitCode"), "0");
}

TEST(WmiServiceTest, RunningServicesFromTheirControlGroups) {
    FixtureTree tree;
    writeUnits(tree);
    // Creating /run/systemd/system marks the service manager as running, which makes the control
    // groups count.
    tree.mkdir("/run/systemd/system");
    // The cgroup.procs file lists 8812 before 712, and ProcessId comes out as 712, so the first
    // listed pid is not the one reported.
    tree.write("/sys/fs/cgroup/system.slice/ssh.service/cgroup.procs", "8812\n712\n");
    // An empty cgroup.procs leaves cron not running, like the units that have no control group
    // directory.
    tree.write("/sys/fs/cgroup/system.slice/cron.service/cgroup.procs", "");
    // The lower-case 'running' matches State Running because string comparison ignores case.
    auto objects = runQuery(SystemSource::fixture(tree.root()),
                            "SELECT Name, State, ProcessId, Started FROM Win32_Service WHERE State = 'running'");
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(prop(objects[0], "Name"), "ssh");
    EXPECT_EQ(prop(objects[0], "ProcessId"), "712");
    EXPECT_EQ(prop(objects[0], "Started"), "TRUE");
}

// Rows come in this order: boot-enabled services sorted by name, then the @reboot entries from
// /etc/crontab, /etc/cron.d and the per-user crontabs, then rc.local.
TEST(WmiStartupCommandTest, BootServicesRebootCronEntriesAndRcLocal) {
    FixtureTree tree;
    writeUnits(tree);
    // Only @reboot lines count, so the hourly entry and SHELL= give no row. System crontabs carry
    // a user column, and Caption is the base name of the command's first word, here start-agent.
    tree.write("/etc/crontab", "SHELL=/bin/sh\n17 * * * * root cd / && run-parts /etc/cron.hourly\n"
                               "@reboot root /opt/his/bin/start-agent --quiet\n");
    // The comment is skipped, two spaces after @reboot are accepted, and @rebooted is not read as
    // the @reboot keyword.
    tree.write("/etc/cron.d/backup", "# nightly\n@reboot  backup /usr/local/bin/backup-check\n@rebooted x y\n");
    // Per-user crontabs have no user column, so User comes from the file name. The timed entry is
    // ignored.
    tree.write("/var/spool/cron/crontabs/alice", "@reboot /home/alice/tunnel.sh\n0 1 * * * /bin/true\n");
    // rc.local has a line besides the shebang, the comment and exit 0, so it gives a row with User
    // root and the script path as Command.
    tree.write("/etc/rc.local", "#!/bin/sh -e\n# rc.local\n/usr/local/sbin/fix-nic\nexit 0\n");
    auto objects = runQuery(SystemSource::fixture(tree.root()), "SELECT Caption, User, Command FROM Win32_StartupCommand");
    EXPECT_EQ(column(objects, "Caption"), (std::vector<std::string>{"cron", "getty@tty1", "ssh", "start-agent",
                                                                    "backup-check", "tunnel.sh", "rc.local"}));
    // getty@tty1 and ssh set no User=, so they report root.
    EXPECT_EQ(column(objects, "User"),
              (std::vector<std::string>{"cronuser", "root", "root", "root", "backup", "alice", "root"}));
    EXPECT_EQ(column(objects, "Command"),
              (std::vector<std::string>{"/usr/sbin/cron -f", "/sbin/agetty %I", "/usr/sbin/sshd -D $SSHD_OPTS",
                                        "/opt/his/bin/start-agent --quiet", "/usr/local/bin/backup-check",
                                        "/home/alice/tunnel.sh", "/etc/rc.local"}));
}

// An rc.local holding only the shebang and exit 0 gives no row, and with no units or crontabs the
// result is empty.
TEST(WmiStartupCommandTest, AnEmptyRcLocalStartsNothing) {
    FixtureTree tree;
    tree.write("/etc/rc.local", "#!/bin/sh\nexit 0\n");
    EXPECT_TRUE(runQuery(SystemSource::fixture(tree.root()), "SELECT * FROM Win32_StartupCommand").empty());
}

// Rows keep the order of /proc/modules instead of being sorted by name. The one-word line is
// skipped, which leaves two rows.
TEST(WmiSystemDriverTest, LoadedKernelModules) {
    FixtureTree tree;
    tree.write("/proc/modules", "nf_tables 315392 0 - Live 0x0000000000000000\n"
                                "e1000e 331776 0 - Loading 0x0000000000000000 (O)\n"
                                "broken\n");
    // nf_tables is listed here, so its StartMode is Boot. e1000e is not listed, so it is Manual.
    tree.write("/etc/modules", "# modules to load at boot\nnf_tables\n");
    auto objects = runQuery(SystemSource::fixture(tree.root()), "SELECT * FROM Win32_SystemDriver");
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(column(objects, "Name"), (std::vector<std::string>{"nf_tables", "e1000e"}));
    // Live maps to Running with Started TRUE, and Loading maps to Start Pending with Started
    // FALSE.
    EXPECT_EQ(column(objects, "State"), (std::vector<std::string>{"Running", "Start Pending"}));
    EXPECT_EQ(column(objects, "Started"), (std::vector<std::string>{"TRUE", "FALSE"}));
    EXPECT_EQ(column(objects, "StartMode"), (std::vector<std::string>{"Boot", "Manual"}));
    EXPECT_EQ(prop(objects[0], "Status"), "OK");
}

// Only stanzas whose Status is install ok installed become rows, so old-tool, left with config
// files, is dropped.
TEST(WmiProductTest, InstalledDpkgPackagesOnly) {
    FixtureTree tree;
    // Blank lines separate the stanzas, and the indented Description continuation is not read as a
    // field. Vendor comes from Maintainer, and Version keeps its epoch prefix.
    tree.write("/var/lib/dpkg/status",
               "Package: openssh-server\nStatus: install ok installed\nArchitecture: amd64\n"
               "Maintainer: Debian OpenSSH Maintainers <debian-ssh@lists.debian.org>\nVersion: 1:9.2p1-2+deb12u3\n"
               "Description: secure shell (SSH) server\n long description line\n\n"
               "Package: old-tool\nStatus: deinstall ok config-files\nVersion: 1.0\n\n"
               "Package: tzdata\nStatus: install ok installed\nVersion: 2024a-0+deb12u1\n");
    auto objects = runQuery(SystemSource::fixture(tree.root()), "SELECT Name, Vendor, Version FROM Win32_Product");
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(prop(objects[0], "Name"), "openssh-server");
    EXPECT_EQ(prop(objects[0], "Vendor"), "Debian OpenSSH Maintainers <debian-ssh@lists.debian.org>");
    EXPECT_EQ(prop(objects[0], "Version"), "1:9.2p1-2+deb12u3");
    EXPECT_EQ(prop(objects[1], "Name"), "tzdata");
    // tzdata has no Maintainer line, so Vendor is an empty string.
    EXPECT_EQ(prop(objects[1], "Vendor"), "");
}

// The rotated syslog.1 entry falls before the bound and the garbage line parses to nothing. The
// sshd line is information, so three rows remain, newest first.
TEST(WmiNTLogEventTest, TheCatalogueQuerySelectsRecentErrorsAndWarningsNewestFirst) {
    FixtureTree tree;
    writeUnits(tree);
    // ComputerName comes from this file, without its trailing newline.
    tree.write("/proc/sys/kernel/hostname", "ward-db01\n");
    // 2026-12-13 08:00:00 UTC
    const int64_t now = 1797148800;
    tree.write("/var/log/syslog.1",
               "2026-12-01T08:00:00.000000+00:00 ward-db01 kernel: [ 1.0] EXT4-fs error (device sda2): too old\n");
    tree.write("/var/log/syslog",
               "2026-12-10T07:30:00.250000+00:00 ward-db01 kernel: [ 5.1] EXT4-fs error (device sda2): bad block\n"
               "2026-12-11T09:00:00+08:00 ward-db01 sshd[712]: Server listening on 0.0.0.0 port 22.\n"
               "2026-12-12T10:00:00Z ward-db01 hisclient[4242]: Warning: slow response from server\n"
               "2026-12-12T11:00:00.000000+00:00 ward-db01 cron[88]: (root) FAILED to open PAM session\n"
               "garbage line\n");
    SystemSource source = SystemSource::fixture(tree.root());
    // The source's clock is pinned, so the result does not depend on when the test runs.
    source.now = [now] { return static_cast<std::time_t>(now); };
    auto objects = runQuery(source,
                            "SELECT * FROM Win32_NTLogEvent where EventType <= 2 and Type!=\"信息\" and "
                            "TimeGenerated >= \"20261206080000.000000-000\"");
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(column(objects, "SourceName"), (std::vector<std::string>{"cron", "hisclient", "kernel"}));
    // The cron line says FAILED and the kernel line says error, which gives EventType 1. The line
    // with Warning: gives 2.
    EXPECT_EQ(column(objects, "EventType"), (std::vector<std::string>{"1", "2", "1"}));
    EXPECT_EQ(column(objects, "Type"), (std::vector<std::string>{"错误", "警告", "错误"}));
    // kernel and cron lines go to the System log, and the unrecognised source goes to Application.
    EXPECT_EQ(column(objects, "LogFile"), (std::vector<std::string>{"System", "Application", "System"}));
    // 27 is 3*8+3 for cron, 12 is 1*8+4 for the warning line, and 3 is 0*8+3 for the kernel.
    EXPECT_EQ(column(objects, "EventCode"), (std::vector<std::string>{"27", "12", "3"}));  // facility*8+severity
    // The kernel stamp is 261000 seconds before now, which is three days and half an hour, and its
    // .250000 fraction becomes 250000 microseconds.
    EXPECT_EQ(prop(objects[2], "TimeGenerated"), cimDatetimeLocal(1796887800, 250000));
    EXPECT_EQ(prop(objects[2], "Message"), "[ 5.1] EXT4-fs error (device sda2): bad block");
    // The bracketed pid, 4242, appears between null slots, which print as <null>, with | between
    // the slots.
    EXPECT_EQ(prop(objects[1], "InsertionStrings"), "<null>|4242|<null>|");
    EXPECT_EQ(prop(objects[1], "ComputerName"), "ward-db01");

    // Without the type filter the information line shows up too.
    auto all = runQuery(source, "SELECT SourceName FROM Win32_NTLogEvent WHERE TimeGenerated >= '20261206080000.000000-000'");
    // The sshd line falls at 01:00 UTC once its +08:00 offset is applied, so it lies inside the
    // bound and is the fourth row.
    EXPECT_EQ(all.size(), 4u);
}

TEST(WmiNTLogEventTest, ClassicSyslogLinesTakeTheYearThatIsNotInTheFuture) {
    std::time_t now = 1797148800;  // 2026-12-13
    std::tm tm{};
    localtime_r(&now, &tm);
    // The January stamp lies before a December now, so the current year is kept. The word error
    // gives priority 3, and the tag before the colon is the source.
    auto jan = parseSyslogLine("Jan  2 03:04:05 host app: error opening file", now);
    ASSERT_TRUE(jan);
    std::time_t janTime = jan->time;
    localtime_r(&janTime, &tm);
    EXPECT_EQ(tm.tm_year + 1900, 2026);
    EXPECT_EQ(jan->source, "app");
    EXPECT_EQ(jan->priority, 3);
    // Thirty days on, now falls in the next January, where a Dec 14 stamp would lie ahead, so the
    // year before is taken. app[1] gives pid 1, and with no keyword the priority is 6.
    auto dec = parseSyslogLine("Dec 14 09:00:00 host app[1]: started", now + 86400 * 30);  // from January 2027
    ASSERT_TRUE(dec);
    std::time_t decTime = dec->time;
    localtime_r(&decTime, &tm);
    EXPECT_EQ(tm.tm_year + 1900, 2026);
    EXPECT_EQ(dec->pid, "1");
    EXPECT_EQ(dec->priority, 6);
    EXPECT_FALSE(parseSyslogLine("not a log line", now));
    // The keyword is found case-insensitively at the end of the text and maps to priority 4.
    EXPECT_EQ(judgedPriority("disk is nearly full: WARNING"), 4);
}

TEST(WmiFirewallProfileTest, ProfilesOfTheActiveFirewall) {
    {
        FixtureTree tree;  // ufw enabled
        // ENABLED=yes makes ufw the active firewall. The config names no log file, and the profile
        // still reports /var/log/ufw.log.
        tree.write("/etc/ufw/ufw.conf", "ENABLED=yes\nLOGLEVEL=low\n");
        // The quoted DROP maps to action 4 and the quoted ACCEPT maps to 2.
        tree.write("/etc/default/ufw", "DEFAULT_INPUT_POLICY=\"DROP\"\nDEFAULT_OUTPUT_POLICY=\"ACCEPT\"\n");
        auto objects = runQuery(SystemSource::fixture(tree.root()), "SELECT * FROM MSFT_NetFirewallProfile",
                                "ROOT\\StandardCimv2");
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(prop(objects[0], "Name"), "ufw");
        EXPECT_EQ(prop(objects[0], "Enabled"), "1");
        EXPECT_EQ(prop(objects[0], "DefaultInboundAction"), "4");   // Block
        EXPECT_EQ(prop(objects[0], "DefaultOutboundAction"), "2");  // Allow
        EXPECT_EQ(prop(objects[0], "LogFileName"), "/var/log/ufw.log");
    }
    {
        FixtureTree tree;  // nftables service enabled with its configuration
        // This link, under sysinit.target.wants, makes the nftables service enabled, and that is
        // why /etc/nftables.conf is read.
        tree.write("/lib/systemd/system/nftables.service", "[Service]\nExecStart=/usr/sbin/nft -f /etc/nftables.conf\n");
        tree.link("/etc/systemd/system/sysinit.target.wants/nftables.service", "/lib/systemd/system/nftables.service");
        // The profile takes the name of the table holding the input hook, family first. The input
        // chain's policy drop gives 4, the output chain, which has no policy, gives 2, and the nat
        // table changes nothing.
        tree.write("/etc/nftables.conf",
                   "#!/usr/sbin/nft -f\nflush ruleset\n\ntable inet filter {\n"
                   "  chain input {\n    type filter hook input priority filter; policy drop;\n"
                   "    ct state established,related accept # keep\n  }\n"
                   "  chain forward { type filter hook forward priority filter; policy drop; }\n"
                   "  chain output {\n    type filter hook output priority filter;\n  }\n}\n"
                   "table ip nat {\n  chain postrouting { type nat hook postrouting priority srcnat; }\n}\n");
        auto objects = runQuery(SystemSource::fixture(tree.root()), "SELECT * FROM MSFT_NetFirewallProfile",
                                "ROOT\\StandardCimv2");
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(prop(objects[0], "Name"), "inet filter");
        EXPECT_EQ(prop(objects[0], "DefaultInboundAction"), "4");
        EXPECT_EQ(prop(objects[0], "DefaultOutboundAction"), "2");
    }
    {
        FixtureTree tree;  // ufw installed but disabled, nftables not enabled: no firewall
        tree.write("/etc/ufw/ufw.conf", "ENABLED=no\n");
        // This drop policy yields no profile, because the nftables service is not enabled and
        // ENABLED=no switches ufw off.
        tree.write("/etc/nftables.conf", "table inet filter { chain input { type filter hook input priority 0; policy drop; } }\n");
        EXPECT_TRUE(runQuery(SystemSource::fixture(tree.root()), "SELECT * FROM MSFT_NetFirewallProfile",
                             "ROOT\\StandardCimv2")
                        .empty());
    }
}
