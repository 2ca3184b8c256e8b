#pragma once
// The processor packages of the machine as /proc/cpuinfo lists them.
#include <string>
#include <vector>

#include "platform/wmi/system_source.h"

namespace usorn {

struct CpuPackage {
    std::string physicalId;  // "0", "1", ...; empty when cpuinfo names none
    std::string vendor;      // vendor_id, e.g. "GenuineIntel"
    std::string modelName;
    std::string family, model, stepping;
    std::vector<int> logicalCpus;  // the "processor" numbers of the package
    int cores = 0;                 // distinct core ids
    double currentMhz = 0;         // "cpu MHz" of the first logical cpu
};

// Packages in order of their physical id.
std::vector<CpuPackage> readCpuPackages(const SystemSource& source);

}  // namespace usorn
