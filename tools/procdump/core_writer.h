#pragma once
// Writing the memory and threads of a stopped process as an ELF core file,
// the format debuggers open beside the executable ("gdb PROGRAM CORE").
#include <cstdint>
#include <string>
#include <vector>

#include "tools/procdump/process_freezer.h"

namespace usorn::tools {

struct DumpSummary {
    uint64_t bytesWritten = 0;  // file size
    size_t threads = 0;
    size_t mappings = 0;
};

// Writes the core of process pid, whose threads are all stopped, to the
// open file fd. False with a message on failure.
bool writeCoreFile(int pid, const std::vector<FrozenThread>& threads, int fd, DumpSummary& summary,
                   std::string& error);

}  // namespace usorn::tools
