/*
 * Checks the systemd unit text written for the service, how service control behaves when no
 * service manager can be reached, and how command-line switches pick a run mode.
 */
#include "platform/service_control.h"

#include <gtest/gtest.h>

#include "../engine/temp_dir.h"
#include "app/service_modes.h"

namespace usorn {
namespace {

using test::TempDir;

TEST(ServiceUnit, RunsThisExecutableWithTheServiceSwitch) {
    // The path contains a space, so it is quoted in ExecStart, and the /s switch follows it.
    std::string text = serviceUnitText("/opt/usorn 2/usorn");
    EXPECT_NE(text.find("Description=Velmo可靠性运维服务\n"), std::string::npos);
    EXPECT_NE(text.find("Type=simple\n"), std::string::npos);
    EXPECT_NE(text.find("ExecStart=\"/opt/usorn 2/usorn\" /s\n"), std::string::npos);
    EXPECT_NE(text.find("Restart=always\n"), std::string::npos);
}

TEST(ServiceUnit, PathsCannotAddDirectivesOrExpandSpecifiers) {
    // A line feed would start a new directive and a relative path is refused, so both give empty
    // text instead of a unit.
    EXPECT_EQ(serviceUnitText("/opt/x\nExecStartPre=/bin/evil"), "");
    EXPECT_EQ(serviceUnitText("relative/usorn"), "");
    // Percent and dollar signs are doubled so systemd reads them literally, and a quote inside the
    // path gets a backslash.
    EXPECT_NE(serviceUnitText("/opt/%h/$HOME/a\"b").find("ExecStart=\"/opt/%%h/$$HOME/a\\\"b\" /s\n"),
              std::string::npos);
}

TEST(ServiceControl, WithoutARunningManagerNothingIsInstalledAndNothingRuns) {
    TempDir dir;
    // The second path names a manager that does not exist, so every command must fail. Install
    // must not leave a unit file behind, and remove still returns non-empty output.
    SystemdServiceControl control(dir.path(), dir.file("no-manager"));
    ServiceQuery state = control.query();
    EXPECT_FALSE(state.installed);
    EXPECT_FALSE(state.running);
    EXPECT_FALSE(control.install("/usr/bin/usorn").ok);
    EXPECT_FALSE(std::filesystem::exists(control.unitPath()));
    EXPECT_FALSE(control.start().ok);
    EXPECT_FALSE(control.stop().ok);
    ServiceCommandResult removed = control.remove();
    EXPECT_FALSE(removed.ok);
    EXPECT_FALSE(removed.output.empty());
}

struct ModeCase {
    std::vector<std::string> arguments;
    RunMode mode;
};

class CommandLineMode : public testing::TestWithParam<ModeCase> {};

TEST_P(CommandLineMode, SwitchesAreFoundAnywhereOutsideSubcommands) {
    // Switches are matched as substrings, so x/rx selects Restart, and /s wins over /r. Once a
    // listed subcommand such as check or mon comes first, later arguments are not read as
    // switches, so a path containing /s does not select Service.
    EXPECT_EQ(runModeOf(GetParam().arguments, {"mon", "check", "service"}), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineMode,
    testing::Values(ModeCase{{"/s"}, RunMode::Service}, ModeCase{{"/r"}, RunMode::Restart},
                    ModeCase{{"/s", "/r"}, RunMode::Service}, ModeCase{{"x/rx"}, RunMode::Restart},
                    ModeCase{{}, RunMode::Commands}, ModeCase{{"mon", "/srv/monData2024-05-01.log"}, RunMode::Commands},
                    ModeCase{{"--help"}, RunMode::Commands}, ModeCase{{"check", "/s"}, RunMode::Commands}));

}  // namespace
}  // namespace usorn
