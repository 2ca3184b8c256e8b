#pragma once
// Block devices as sysfs describes them.
#include <string>

#include "platform/wmi/system_source.h"

namespace usorn {

// The whole disk a device name belongs to: "sda1" -> "sda", "nvme0n1p2" ->
// "nvme0n1", "mmcblk0p1" -> "mmcblk0"; a whole disk gives itself.
std::string diskOfDevice(const SystemSource& source, const std::string& deviceName);
// Whether the disk is removable (sysfs "removable" flag).
bool isRemovableDisk(const SystemSource& source, const std::string& diskName);

}  // namespace usorn
