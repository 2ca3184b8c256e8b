// The machine-inventory classes against fixture trees.
#include <gtest/gtest.h>

#include "tests/platform/wmi_fixture.h"

using namespace usorn;
using usorn::testing::FixtureTree;
using usorn::testing::prop;
using usorn::testing::runQuery;

// Each row builds a fresh tree. Name is the hostname up to its first dot. Domain comes from
// domainname, or else from the rest of the hostname, or else is WORKGROUP when domainname is
// (none) and the hostname has no dot.
TEST(WmiComputerSystemTest, NameDomainAndMemoryFromProc) {
    struct Case {
        const char* hostname;
        const char* domainname;
        const char* name;
        const char* domain;
    } cases[] = {
        {"ward-db01.hospital.local\n", "(none)\n", "ward-db01", "hospital.local"},
        {"ward-db01\n", "(none)\n", "ward-db01", "WORKGROUP"},
        {"ward-db01\n", "icu.example\n", "ward-db01", "icu.example"},
    };
    for (const Case& c : cases) {
        FixtureTree tree;
        tree.write("/proc/sys/kernel/hostname", c.hostname);
        tree.write("/proc/sys/kernel/domainname", c.domainname);
        // TotalPhysicalMemory is MemTotal in kB times 1024: 16316412 × 1024 = 16708005888. MemFree
        // follows it, so reading the wrong line would give a different number.
        tree.write("/proc/meminfo", "MemTotal:       16316412 kB\nMemFree:         1000 kB\n");
        auto objects = runQuery(SystemSource::fixture(tree.root()), "SELECT * FROM Win32_ComputerSystem");
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(prop(objects[0], "Name"), c.name);
        EXPECT_EQ(prop(objects[0], "Domain"), c.domain);
        // 64-bit byte counts travel as strings
        EXPECT_EQ(objects[0].get("TotalPhysicalMemory")->type(), WmiValue::Type::String);
        EXPECT_EQ(prop(objects[0], "TotalPhysicalMemory"), "16708005888");
    }
}

TEST(WmiOperatingSystemTest, DistributionAndKernel) {
    FixtureTree tree;
    tree.write("/etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    tree.write("/proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    tree.write("/proc/sys/kernel/version", "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)\n");
    // btime is the boot time in seconds since the epoch. LastBootUpTime must equal the CIM
    // datetime that cimDatetimeLocal produces for it.
    tree.write("/proc/stat", "cpu  1 2 3\nbtime 1700000000\n");
    auto objects = runQuery(SystemSource::fixture(tree.root()),
                            "SELECT Caption, Version, BuildNumber, SystemDirectory, LastBootUpTime "
                            "FROM Win32_OperatingSystem");
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(prop(objects[0], "Caption"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(prop(objects[0], "Version"), "6.1.0-18-amd64");
    // BuildNumber is the number after # at the start of the kernel version string, here 1.
    EXPECT_EQ(prop(objects[0], "BuildNumber"), "1");
    // SystemDirectory is not taken from any file in the tree.
    EXPECT_EQ(prop(objects[0], "SystemDirectory"), "/usr/sbin");
    EXPECT_EQ(prop(objects[0], "LastBootUpTime"), cimDatetimeLocal(1700000000));
    EXPECT_EQ(prop(objects[0], "Manufacturer"), "<missing>");  // not selected
}

// Four logical CPUs in two physical packages (physical id 0,0,1,1, core id 0,1,0,1) must fold into
// one object per package, CPU0 and CPU1. Each has two cores and two logical processors.
TEST(WmiProcessorTest, OneObjectPerPackageWithItsFastestClock) {
    FixtureTree tree;
    std::string cpuinfo;
    const char* packages[] = {"0", "0", "1", "1"};
    for (int cpu = 0; cpu < 4; ++cpu) {
        cpuinfo += "processor\t: " + std::to_string(cpu) +
                   "\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 85\n"
                   "model name\t: Intel(R) Xeon(R) Silver 4210 CPU @ 2.20GHz\nstepping\t: 7\n"
                   "cpu MHz\t\t: 2199.6\nphysical id\t: " +
                   packages[cpu] + "\ncore id\t\t: " + std::to_string(cpu % 2) + "\n\n";
    }
    tree.write("/proc/cpuinfo", cpuinfo);
    // Only cpu0 and cpu1 have cpufreq limits in kHz, and both are in package 0. That package takes
    // the larger one, 3500000 kHz = 3500 MHz. Package 1 falls back to cpuinfo's 2199.6 MHz,
    // rounded to 2200.
    tree.write("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "3200000\n");
    tree.write("/sys/devices/system/cpu/cpu1/cpufreq/cpuinfo_max_freq", "3500000\n");
    auto objects = runQuery(SystemSource::fixture(tree.root()), "SELECT * FROM Win32_Processor");
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(prop(objects[0], "DeviceID"), "CPU0");
    EXPECT_EQ(prop(objects[1], "DeviceID"), "CPU1");
    EXPECT_EQ(prop(objects[0], "Name"), "Intel(R) Xeon(R) Silver 4210 CPU @ 2.20GHz");
    // Caption is built from the family, model and stepping fields: 6, 85 and 7.
    EXPECT_EQ(prop(objects[0], "Caption"), "Intel64 Family 6 Model 85 Stepping 7");
    EXPECT_EQ(prop(objects[0], "Manufacturer"), "GenuineIntel");
    EXPECT_EQ(prop(objects[0], "MaxClockSpeed"), "3500");  // cpufreq, MHz
    EXPECT_EQ(prop(objects[1], "MaxClockSpeed"), "2200");  // no cpufreq: cpuinfo's clock
    EXPECT_EQ(prop(objects[0], "NumberOfCores"), "2");
    EXPECT_EQ(prop(objects[1], "NumberOfLogicalProcessors"), "2");
}

// The pseudo file systems proc, tmpfs and squashfs must produce no object. The two mounts on /data
// must produce one, carrying the later mount's ext4.
TEST(WmiLogicalDiskTest, OneObjectPerRealMountWithItsDriveType) {
    FixtureTree tree;
    tree.write("/proc/mounts",
               "proc /proc proc rw 0 0\n"
               "/dev/sda2 / ext4 rw 0 0\n"
               "tmpfs /run tmpfs rw 0 0\n"
               "/dev/sda1 /boot/efi vfat rw 0 0\n"
               "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
               "fileserver:/export /mnt/share nfs4 rw 0 0\n"
               "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
               "/dev/loop3 /snap/core/1 squashfs ro 0 0\n"
               "/dev/sdc1 /data xfs rw 0 0\n"
               "/dev/sdc2 /data ext4 rw 0 0\n");  // mounted over the first
    // sdb1 is marked as a partition and its disk sdb as removable, which makes /media/usb stick
    // DriveType 2. sda is marked non-removable.
    tree.write("/sys/class/block/sdb1/partition", "1\n");
    tree.write("/sys/block/sdb/removable", "1\n");
    tree.write("/sys/class/block/sda2/partition", "2\n");
    tree.write("/sys/block/sda/removable", "0\n");
    SystemSource source = SystemSource::fixture(tree.root());
    // Space comes from this injected function rather than the real file systems. Every mount gets
    // 2^40 bytes of size and 1000 bytes of free space per character of its mount point, except
    // /media/cdrom, which gets none.
    source.fsSpace = [](const std::string& mountPoint) -> std::optional<FsSpace> {
        if (mountPoint == "/media/cdrom") return std::nullopt;
        return FsSpace{uint64_t{1} << 40, mountPoint.size() * uint64_t{1000}};
    };
    auto objects = runQuery(source, "SELECT * FROM Win32_LogicalDisk");
    std::vector<std::pair<std::string, std::string>> seen;
    for (const WmiObject& object : objects) seen.emplace_back(prop(object, "DeviceID"), prop(object, "DriveType"));
    // Objects are expected sorted by DeviceID, not in mount order. The \040 escape in /proc/mounts
    // decodes to a space, nfs4 gives network type 4 and iso9660 gives CD type 5.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"/", "3"},
                                                                       {"/boot/efi", "3"},
                                                                       {"/data", "3"},
                                                                       {"/media/cdrom", "5"},
                                                                       {"/media/usb stick", "2"},
                                                                       {"/mnt/share", "4"}}));
    ASSERT_EQ(objects.size(), 6u);
    // For "/", Size is 2^40 = 1099511627776 and FreeSpace is 1 character × 1000 = 1000.
    EXPECT_EQ(prop(objects[0], "Size"), "1099511627776");
    EXPECT_EQ(prop(objects[0], "FreeSpace"), "1000");
    EXPECT_EQ(prop(objects[2], "FileSystem"), "ext4");
    // Without space information Size is null rather than 0.
    EXPECT_EQ(prop(objects[3], "Size"), "<null>");  // no space information
    // A network mount's ProviderName is its source, the first field of its /proc/mounts line.
    EXPECT_EQ(prop(objects[5], "ProviderName"), "fileserver:/export");

    // The null Size of /media/cdrom does not matter here, since its type is 5. The three type-3
    // disks all have a size of 2^40, which is greater than 0.
    auto local = runQuery(source, "SELECT DeviceID FROM Win32_LogicalDisk WHERE DriveType = 3 AND Size > 0");
    EXPECT_EQ(local.size(), 3u);
}

// sda and vda must appear as drives. loop0, which has no device directory, must not, and neither
// must dm-0, even though it has one.
TEST(WmiDiskDriveTest, PhysicalBlockDevicesOnly) {
    FixtureTree tree;
    // Caption is the model with its trailing spaces trimmed. vda has no model file, so it uses its
    // own name.
    tree.write("/sys/block/sda/device/model", "Samsung SSD 860 \n");
    tree.write("/sys/block/sda/device/vendor", "ATA     \n");
    tree.write("/sys/block/sda/size", "1953525168\n");
    // Partitions must come out as 2, from sda1 and sda2, each holding a partition file.
    tree.write("/sys/block/sda/sda1/partition", "1\n");
    tree.write("/sys/block/sda/sda2/partition", "2\n");
    tree.write("/sys/block/vda/size", "41943040\n");
    tree.mkdir("/sys/block/vda/device");
    tree.write("/sys/block/loop0/size", "100\n");       // no device: not a drive
    tree.write("/sys/block/dm-0/size", "100\n");
    tree.mkdir("/sys/block/dm-0/device");
    auto objects = runQuery(SystemSource::fixture(tree.root()), "SELECT * FROM Win32_DiskDrive");
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(prop(objects[0], "DeviceID"), "/dev/sda");
    EXPECT_EQ(prop(objects[0], "Caption"), "Samsung SSD 860");
    // Size is the sector count times 512: 1953525168 × 512 = 1000204886016, and for vda 41943040 ×
    // 512 = 21474836480.
    EXPECT_EQ(prop(objects[0], "Size"), "1000204886016");
    EXPECT_EQ(prop(objects[0], "Partitions"), "2");
    EXPECT_EQ(prop(objects[1], "DeviceID"), "/dev/vda");
    EXPECT_EQ(prop(objects[1], "Caption"), "vda");
    EXPECT_EQ(prop(objects[1], "Size"), "21474836480");
}

// Namespace names match case-insensitively. ROOT\SecurityCenter2 and unknown namespaces give no
// services object at all.
TEST(WmiNamespaceTest, SecurityCentreIsAbsentAndUnknownClassesAreEmpty) {
    FixtureTree tree;
    WmiLocator locator(SystemSource::fixture(tree.root()));
    EXPECT_EQ(locator.connectServer("ROOT\\SecurityCenter2"), nullptr);
    EXPECT_EQ(locator.connectServer("ROOT\\Nowhere"), nullptr);
    EXPECT_NE(locator.connectServer("root\\cimv2"), nullptr);
    EXPECT_NE(locator.connectServer("ROOT\\StandardCimv2"), nullptr);

    auto services = locator.connectServer("ROOT\\CIMV2");
    WmiObject object;
    // An unknown class gives an empty result that ends normally, while a query language other than
    // WQL gives no enumerator.
    EXPECT_EQ(services->execQuery("WQL", "SELECT * FROM Win32_NoSuchClass")->next(object), WmiEnumerator::Status::End);
    EXPECT_EQ(services->execQuery("SQL", "SELECT * FROM Win32_Service"), nullptr);
    auto malformed = services->execQuery("WQL", "SELECT * FROM");
    // A syntax error only shows when the enumerator is advanced, as Failed with an Invalid query
    // description. A WHERE on a property the class lacks fails the same way.
    EXPECT_EQ(malformed->next(object), WmiEnumerator::Status::Failed);
    EXPECT_NE(malformed->errorDescription().find("Invalid query"), std::string::npos);
    auto unknownProperty = services->execQuery("WQL", "SELECT * FROM Win32_Service WHERE Colour = 'red'");
    EXPECT_EQ(unknownProperty->next(object), WmiEnumerator::Status::Failed);
}
