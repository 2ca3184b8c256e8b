/*
 * Groups the processor blocks of /proc/cpuinfo into physical packages. Lines go into a key map
 * until a blank line; flush then files the block under its numeric physical id. The first block of
 * a package sets its descriptive fields, and every block adds its processor number and core id. At
 * the end each package's core count is its number of distinct core ids, and packages come out in
 * numeric id order.
 */
#include "platform/wmi/classes/cpu_packages.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "platform/wmi/classes/source_files.h"

namespace usorn {

std::vector<CpuPackage> readCpuPackages(const SystemSource& source) {
    auto text = readTextFile(source.path("/proc/cpuinfo"));
    if (!text) return {};
    struct Building {
        CpuPackage package;
        std::set<std::string> coreIds;
    };
    std::map<long, Building> byId;  // ordered by numeric physical id
    std::map<std::string, std::string> block;
    auto flush = [&] {
        // A block without a "processor" key is discarded without touching any package.
        if (block.count("processor") == 0) {
            block.clear();
            return;
        }
        std::string physicalId = block.count("physical id") ? block["physical id"] : std::string();
        // Without a physical id every logical cpu falls into package 0, so cpuinfo that names none
        // yields one package.
        long order = physicalId.empty() ? 0 : std::strtol(physicalId.c_str(), nullptr, 10);
        Building& building = byId[order];
        CpuPackage& package = building.package;
        // Only the first block of a package fills its fields; "Processor" is the fallback when
        // "model name" is absent.
        if (package.logicalCpus.empty()) {
            package.physicalId = physicalId;
            package.vendor = block["vendor_id"];
            package.modelName = block.count("model name") ? block["model name"] : block["Processor"];
            package.family = block["cpu family"];
            package.model = block["model"];
            package.stepping = block["stepping"];
            package.currentMhz = std::strtod(block["cpu MHz"].c_str(), nullptr);
        }
        package.logicalCpus.push_back(std::atoi(block["processor"].c_str()));
        // Without a core id each processor counts as its own core.
        building.coreIds.insert(block.count("core id") ? block["core id"] : block["processor"]);
        block.clear();
    };
    for (const std::string& line : splitLines(*text)) {
        size_t colon = line.find(':');
        if (trimmed(line).empty()) {
            flush();
        } else if (colon != std::string::npos) {
            // emplace keeps the first value of a key repeated within one block.
            block.emplace(trimmed(std::string_view(line).substr(0, colon)),
                          trimmed(std::string_view(line).substr(colon + 1)));
        }
    }
    // The last block may not end in a blank line.
    flush();
    std::vector<CpuPackage> packages;
    for (auto& [id, building] : byId) {
        building.package.cores = static_cast<int>(building.coreIds.size());
        packages.push_back(std::move(building.package));
    }
    return packages;
}

}  // namespace usorn
