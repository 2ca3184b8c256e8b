// Each class against the machine the tests run on: plausibility, not exact data.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>

#include "tests/platform/wmi_fixture.h"

using namespace usorn;
using usorn::testing::prop;
using usorn::testing::runQuery;

namespace {

// Runs a query against the real machine instead of a fixture tree.
std::vector<WmiObject> live(const std::string& query, const std::string& ns = "ROOT\\CIMV2") {
    return runQuery(SystemSource::live(), query, ns);
}

}  // namespace

TEST(WmiLiveTest, ComputerSystemNamesThisHostAndItsMemory) {
    auto objects = live("SELECT * FROM Win32_ComputerSystem");
    ASSERT_EQ(objects.size(), 1u);
    char host[256] = {};
    // The buffer is zero-filled and one byte is held back, so the name stays terminated even if
    // gethostname truncates it.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    // The expected Name is the host name up to its first dot.
    std::string shortName = std::string(host).substr(0, std::string(host).find('.'));
    EXPECT_EQ(prop(objects[0], "Name"), shortName);
    EXPECT_FALSE(prop(objects[0], "Domain").empty());
    struct sysinfo info {};
    ASSERT_EQ(sysinfo(&info), 0);
    // Total memory must equal sysinfo's totalram times mem_unit, widened to 64 bits before the
    // multiplication.
    EXPECT_EQ(prop(objects[0], "TotalPhysicalMemory"),
              std::to_string(static_cast<uint64_t>(info.totalram) * info.mem_unit));
}

TEST(WmiLiveTest, OperatingSystemIsTheRunningKernel) {
    auto objects = live("SELECT * FROM Win32_OperatingSystem");
    ASSERT_EQ(objects.size(), 1u);
    struct utsname names {};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(prop(objects[0], "Version"), names.release);
    EXPECT_FALSE(prop(objects[0], "Caption").empty());
    // Only checks that LastBootUpTime parses as a CIM datetime, not its value.
    EXPECT_TRUE(parseCimDatetime(prop(objects[0], "LastBootUpTime")));
}

TEST(WmiLiveTest, ProcessorsCoverEveryConfiguredCpu) {
    auto objects = live("SELECT * FROM Win32_Processor");
    ASSERT_GE(objects.size(), 1u);
    long logical = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(prop(objects[i], "DeviceID"), "CPU" + std::to_string(i));
        EXPECT_FALSE(prop(objects[i], "Name").empty());
        EXPECT_GT(std::stol(prop(objects[i], "NumberOfLogicalProcessors")), 0);
        logical += std::stol(prop(objects[i], "NumberOfLogicalProcessors"));
    }
    // The logical processors of all packages must add up to the configured CPU count, which
    // includes offline CPUs.
    EXPECT_EQ(logical, get_nprocs_conf());
}

TEST(WmiLiveTest, RootFileSystemSizeMatchesStatvfs) {
    auto objects = live("SELECT * FROM Win32_LogicalDisk WHERE DeviceID = '/'");
    ASSERT_EQ(objects.size(), 1u);
    struct statvfs st {};
    ASSERT_EQ(statvfs("/", &st), 0);
    // Size must be exactly f_blocks × f_frsize from statvfs. FreeSpace changes between reads, so
    // it is only bounded by Size.
    EXPECT_EQ(prop(objects[0], "Size"), std::to_string(static_cast<uint64_t>(st.f_blocks) * st.f_frsize));
    EXPECT_EQ(prop(objects[0], "DriveType"), "3");
    EXPECT_LE(std::stoull(prop(objects[0], "FreeSpace")), std::stoull(prop(objects[0], "Size")));
}

TEST(WmiLiveTest, DiskDrivesAreBlockDevicesOfThisMachine) {
    for (const WmiObject& drive : live("SELECT * FROM Win32_DiskDrive")) {
        // DeviceID is expected as /dev/<name>. Dropping its five-character /dev/ prefix gives the
        // /sys/block entry to check.
        std::string name = prop(drive, "DeviceID").substr(5);
        EXPECT_TRUE(std::filesystem::exists("/sys/block/" + name)) << name;
        EXPECT_GT(std::stoull(prop(drive, "Size")), 0u) << name;
    }
}

TEST(WmiLiveTest, ServicesComeFromTheUnitFiles) {
    auto services = live("SELECT * FROM Win32_Service");
    // The query runs before the skip check, so it must not fail even on machines without systemd
    // unit directories.
    if (!std::filesystem::exists("/lib/systemd/system") && !std::filesystem::exists("/usr/lib/systemd/system"))
        GTEST_SKIP() << "no systemd unit directory";
    ASSERT_FALSE(services.empty());
    // Without /run/systemd/system the test treats the service manager as not running, so every
    // service must be reported Stopped.
    bool managerRuns = std::filesystem::is_directory("/run/systemd/system");
    for (const WmiObject& service : services) {
        EXPECT_FALSE(prop(service, "Name").empty());
        if (!managerRuns) {
            EXPECT_EQ(prop(service, "State"), "Stopped") << prop(service, "Name");
        }
    }
}

TEST(WmiLiveTest, ProductsAreTheInstalledPackages) {
    if (!std::filesystem::exists("/var/lib/dpkg/status")) GTEST_SKIP() << "no dpkg database";
    // libc6 is expected to be installed wherever a dpkg database exists, so exactly one match is
    // required.
    auto products = live("SELECT Name, Version FROM Win32_Product WHERE Name = 'libc6'");
    ASSERT_EQ(products.size(), 1u);
    EXPECT_FALSE(prop(products[0], "Version").empty());
}

// These classes only have to answer. Drivers come from /proc/modules when it exists and must be
// empty otherwise, and event times must parse.
TEST(WmiLiveTest, DriversEventsStartupAndFirewallAnswerWithoutFailing) {
    auto drivers = live("SELECT * FROM Win32_SystemDriver");
    if (std::filesystem::exists("/proc/modules")) {
        for (const WmiObject& driver : drivers) EXPECT_FALSE(prop(driver, "Name").empty());
    } else {
        EXPECT_TRUE(drivers.empty());
    }
    for (const WmiObject& event : live("SELECT * FROM Win32_NTLogEvent WHERE EventType <= 2"))
        EXPECT_TRUE(parseCimDatetime(prop(event, "TimeGenerated"))) << prop(event, "TimeGenerated");
    // The results are discarded, because runQuery itself fails the test if the namespace or the
    // query fails.
    live("SELECT * FROM Win32_StartupCommand");
    live("SELECT * FROM MSFT_NetFirewallProfile", "ROOT\\StandardCimv2");
}
