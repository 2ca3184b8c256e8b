#pragma once
// The outside command-line tools usorn carries as resources of type "EXE"
// are written next to the program at start, so one copied executable is
// complete. Metrics run them from there (never from the current directory).
#include <string>
#include <string_view>
#include <vector>

namespace usorn {

struct CarriedTool {
    int resourceNumber;
    const char* fileName;
};

// The carried tools: 247 "handle.exe", 248 "procdump", 249 "systeminfo.exe",
// 250 "netstat.exe", 251 "fltmc.exe".
const std::vector<CarriedTool>& carriedTools();

enum class ToolFileResult { Written, Unchanged, Failed };

// Makes directory/fileName hold exactly bytes with mode 0755: an existing
// regular file with the same bytes and mode is left alone; anything else
// (missing, other bytes, other mode, a link) is replaced atomically, so a
// process running the old file is never disturbed.
ToolFileResult ensureToolFile(const std::string& directory, const std::string& fileName, std::string_view bytes);

// Writes every carried tool into the program directory (only when that is
// an absolute path). Failures are silent: the metrics that run a missing
// tool fail on their own.
void extractCarriedTools();

}  // namespace usorn
