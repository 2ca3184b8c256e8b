// Win32_LogicalDisk: one object per mounted real file system, keyed by its
// mount point.
#include <algorithm>
#include <set>

#include "platform/wmi/classes/block_devices.h"
#include "platform/wmi/classes/source_files.h"
#include "platform/wmi/classes/wmi_classes.h"

namespace usorn {

namespace {

// enumerate first sets every one of these to null, so each object carries all properties even when
// a value is unknown.
const std::vector<std::string>& propertyNames() {
    static const std::vector<std::string> names = {"DeviceID",   "Name",        "Caption",      "DriveType",
                                                   "FreeSpace",  "Size",        "FileSystem",   "Description",
                                                   "ProviderName"};
    return names;
}

// The device, mount point and file system type: the first three fields of a mount table line,
// already unescaped.
struct Mount {
    std::string device, mountPoint, fsType;
};

// Mount table fields escape blanks and the like as \ooo.
std::string unescapeMountField(std::string_view field) {
    // A backslash followed by exactly three octal digits becomes one byte, e.g. "my\040disk"
    // becomes "my disk" since 0*64+4*8+0 is 32, a blank.
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // A backslash with fewer than three characters after it, or with a non-octal digit among
        // them, is copied through unchanged.
        if (field[i] == '\\' && i + 3 < field.size() &&
            field.substr(i + 1, 3).find_first_not_of("01234567") == std::string_view::npos) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// An unreadable mount table gives no mounts. Fields are split on blanks and tabs, runs of blanks
// give no empty fields, and lines with fewer than three fields are dropped.
std::vector<Mount> readMounts(const SystemSource& source) {
    std::vector<Mount> mounts;
    auto text = readTextFile(source.path("/proc/mounts"));
    if (!text) return mounts;
    for (const std::string& line : splitLines(*text)) {
        std::vector<std::string> fields;
        size_t start = 0;
        while (start < line.size()) {
            size_t end = line.find_first_of(" \t", start);
            if (end == std::string::npos) end = line.size();
            if (end > start) fields.push_back(unescapeMountField(std::string_view(line).substr(start, end - start)));
            start = end + 1;
        }
        if (fields.size() >= 3) mounts.push_back({fields[0], fields[1], fields[2]});
    }
    return mounts;
}

// Only exact type names match; a match makes a mount count as real and gives drive type 4.
bool isNetworkFs(const std::string& type) {
    static const std::set<std::string> types = {"nfs",       "nfs4", "cifs", "smb3",       "smbfs",
                                                "ncpfs",     "afs",  "ceph", "glusterfs",  "fuse.sshfs",
                                                "fuse.glusterfs", "9p",  "davfs", "fuse.s3fs"};
    return types.count(type) > 0;
}

bool isOpticalFs(const std::string& type) { return type == "iso9660" || type == "udf"; }

// A file system that holds data of its own: a block device, a network share
// or the root of the machine (which may be an overlay in a container).
bool isRealFs(const Mount& mount) {
    // A squashfs image is excluded even when mounted from a /dev/ loop device.
    if (mount.fsType == "squashfs") return false;  // read-only package images
    return startsWith(mount.device, "/dev/") || isNetworkFs(mount.fsType) || mount.fsType == "zfs" ||
           mount.mountPoint == "/";
}

// The checks run in this order: network type gives 4, optical type 5, a device name starting "sr"
// 5, a removable disk 2, and everything else 3. For example, "/dev/sr0" yields name "sr0" and type
// 5 whatever its file system. "/dev/sdb1" yields "sdb1", whose disk is then asked whether it is
// removable.
int32_t driveTypeOf(const SystemSource& source, const Mount& mount) {
    if (isNetworkFs(mount.fsType)) return 4;
    if (isOpticalFs(mount.fsType)) return 5;
    if (startsWith(mount.device, "/dev/")) {
        std::string name = mount.device.substr(mount.device.rfind('/') + 1);
        if (startsWith(name, "sr")) return 5;
        if (isRemovableDisk(source, diskOfDevice(source, name))) return 2;
    }
    return 3;
}

// Any code other than 2, 4 or 5 gets the fixed-disk text.
const char* descriptionOf(int32_t driveType) {
    switch (driveType) {
        case 2: return "Removable Disk";
        case 4: return "Network Connection";
        case 5: return "CD-ROM Disc";
        default: return "Local Fixed Disk";
    }
}

// Shadowed mounts are dropped before non-real ones are filtered out. So if /dev/sda1 on /mnt is
// later covered by a tmpfs on /mnt, only the tmpfs is kept, then removed, and /mnt is not reported
// at all. After this step each mount point appears once, so the sort never meets ties.
void enumerate(const SystemSource& source, const WmiSink& sink) {
    // A later mount on the same point hides the earlier one.
    std::vector<Mount> visible;
    for (const Mount& mount : readMounts(source)) {
        std::erase_if(visible, [&](const Mount& seen) { return seen.mountPoint == mount.mountPoint; });
        visible.push_back(mount);
    }
    std::erase_if(visible, [](const Mount& mount) { return !isRealFs(mount); });
    std::stable_sort(visible.begin(), visible.end(),
                     [](const Mount& a, const Mount& b) { return a.mountPoint < b.mountPoint; });
    for (const Mount& mount : visible) {
        WmiObject object("Win32_LogicalDisk");
        for (const std::string& property : propertyNames()) object.put(property, WmiValue::null());
        int32_t driveType = driveTypeOf(source, mount);
        object.put("DeviceID", WmiValue::string(mount.mountPoint));
        object.put("Name", WmiValue::string(mount.mountPoint));
        object.put("Caption", WmiValue::string(mount.mountPoint));
        object.put("DriveType", WmiValue::uint32(static_cast<uint32_t>(driveType)));
        object.put("FileSystem", WmiValue::string(mount.fsType));
        object.put("Description", WmiValue::string(descriptionOf(driveType)));
        // For a network share the provider is the mount table's device field as written.
        if (driveType == 4) object.put("ProviderName", WmiValue::string(mount.device));
        // When no space figures are available, FreeSpace and Size stay null. FreeSpace is the
        // available space, not the raw free space.
        if (auto space = source.spaceOf(mount.mountPoint)) {
            object.put("FreeSpace", WmiValue::uint64(space->available));
            object.put("Size", WmiValue::uint64(space->size));
        }
        sink(std::move(object));
    }
}

}  // namespace

// Registers the class name, its property list and the whole-class enumerate; the last member is
// left empty.
WmiClassDef logicalDiskClass() { return {"Win32_LogicalDisk", propertyNames(), enumerate, {}}; }

}  // namespace usorn
