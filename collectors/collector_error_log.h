#pragma once
#include <string_view>

namespace usorn {

// Appends one message to the collectors' error log "sorn.log" in the current
// directory, as the text followed by CR LF. The file is opened for each
// message; a failure to write is ignored.
void appendCollectorErrorLog(std::string_view message);

}  // namespace usorn
