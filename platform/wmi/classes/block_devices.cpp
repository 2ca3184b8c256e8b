/*
 * Maps a block device name to its whole disk and reads a disk's removable flag, both from sysfs
 * under the source's root.
 */
#include "platform/wmi/classes/block_devices.h"

#include "platform/wmi/classes/source_files.h"

namespace usorn {

std::string diskOfDevice(const SystemSource& source, const std::string& deviceName) {
    // Only a device with a sysfs "partition" file is stripped, so "sda" stays "sda". "nvme0n1p2"
    // loses "2", then the "p" after "1", giving "nvme0n1".
    if (!pathExists(source.path("/sys/class/block/" + deviceName + "/partition"))) return deviceName;
    std::string disk = deviceName;
    while (!disk.empty() && disk.back() >= '0' && disk.back() <= '9') disk.pop_back();
    // nvme0n1p1, mmcblk0p1: the partition number follows a "p" after a digit.
    if (disk.size() >= 2 && disk.back() == 'p' && disk[disk.size() - 2] >= '0' && disk[disk.size() - 2] <= '9')
        disk.pop_back();
    return disk.empty() ? deviceName : disk;
}

bool isRemovableDisk(const SystemSource& source, const std::string& diskName) {
    return readNumberFile(source.path("/sys/block/" + diskName + "/removable")).value_or(0) == 1;
}

}  // namespace usorn
