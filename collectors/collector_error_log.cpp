/*
 * Appends one message and CR LF to "sorn.log" in the current directory in binary append mode,
 * opening and closing the file for each message and dropping the message when the file cannot be
 * opened.
 */
#include "collectors/collector_error_log.h"

#include <cstdio>

namespace usorn {

void appendCollectorErrorLog(std::string_view message) {
    std::FILE* f = std::fopen("sorn.log", "ab");
    if (!f) return;
    std::fwrite(message.data(), 1, message.size(), f);
    std::fwrite("\r\n", 1, 2, f);
    std::fclose(f);
}

}  // namespace usorn
