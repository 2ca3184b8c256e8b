/*
 * Appends one message and CR LF to the given file, "sorn.log" by default, in binary append mode,
 * opening and closing it per call and dropping the line when it cannot be opened.
 */
#include "collectors/error_log.h"

#include <cstdio>

namespace usorn {

void appendErrorLog(std::string_view message, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return;
    std::fwrite(message.data(), 1, message.size(), f);
    std::fwrite("\r\n", 1, 2, f);
    std::fclose(f);
}

}  // namespace usorn
