// Win32_DiskDrive: one object per physical block device (a device of
// /sys/block backed by hardware; loop, RAM, device-mapper and RAID devices
// are not drives).
#include "platform/wmi/classes/block_devices.h"
#include "platform/wmi/classes/source_files.h"
#include "platform/wmi/classes/wmi_classes.h"

namespace usorn {

namespace {

const std::vector<std::string>& propertyNames() {
    static const std::vector<std::string> names = {"DeviceID",  "Name",         "Caption", "Model",
                                                   "Size",      "MediaType",    "SerialNumber", "Index",
                                                   "Partitions"};
    return names;
}

// Names with these prefixes are skipped first; of the rest, only devices with a "device" entry in
// sysfs count as drives.
bool isPhysical(const SystemSource& source, const std::string& name) {
    for (const char* prefix : {"loop", "ram", "zram", "dm-", "md", "nbd"})
        if (startsWith(name, prefix)) return false;
    return pathExists(source.path("/sys/block/" + name + "/device"));
}

void enumerate(const SystemSource& source, const WmiSink& sink) {
    // Index counts only the drives emitted, in directory listing order, so it starts at 0 and has
    // no gaps.
    uint32_t index = 0;
    for (const std::string& name : listDirectory(source.path("/sys/block"))) {
        if (!isPhysical(source, name)) continue;
        std::string dir = source.path("/sys/block/" + name);
        WmiObject object("Win32_DiskDrive");
        for (const std::string& property : propertyNames()) object.put(property, WmiValue::null());
        object.put("DeviceID", WmiValue::string("/dev/" + name));
        object.put("Name", WmiValue::string("/dev/" + name));
        std::string model = readFirstLine(dir + "/device/model").value_or("");
        std::string vendor = readFirstLine(dir + "/device/vendor").value_or("");
        if (!model.empty()) object.put("Model", WmiValue::string(model));
        // The model names the drive; a device without one (virtual disks)
        // is named by its kernel name.
        std::string caption = model.empty() ? name : (vendor.empty() || startsWith(vendor, "0x") || vendor == "ATA"
                                                          ? model
                                                          : vendor + " " + model);
        // The vendor is prefixed only when it reads as a name. An empty vendor, a hex id ("0x...")
        // or "ATA" leaves just the model, e.g. vendor "ATA" and model "ST1000" give "ST1000".
        object.put("Caption", WmiValue::string(caption));
        // The sysfs size counts 512-byte sectors whatever the drive's own sector size, so
        // 1953525168 sectors give 1000204886016 bytes.
        if (auto sectors = readNumberFile(dir + "/size")) object.put("Size", WmiValue::uint64(*sectors * 512));
        object.put("MediaType",
                   WmiValue::string(isRemovableDisk(source, name) ? "Removable Media" : "Fixed hard disk media"));
        std::optional<std::string> serial = readFirstLine(dir + "/device/serial");
        // The serial is taken from the device directory first, then from the block device's own
        // serial file; an empty line counts as missing.
        if (!serial || serial->empty()) serial = readFirstLine(dir + "/serial");
        if (serial && !serial->empty()) object.put("SerialNumber", WmiValue::string(*serial));
        object.put("Index", WmiValue::uint32(index++));
        uint32_t partitions = 0;
        // Partitions are entries named after the disk that have a partition file, e.g. sda1 and
        // sda2 under sda.
        for (const std::string& entry : listDirectory(dir))
            if (startsWith(entry, name) && pathExists(dir + "/" + entry + "/partition")) ++partitions;
        object.put("Partitions", WmiValue::uint32(partitions));
        sink(std::move(object));
    }
}

}  // namespace

WmiClassDef diskDriveClass() { return {"Win32_DiskDrive", propertyNames(), enumerate, {}}; }

}  // namespace usorn
