#pragma once
// The collectors' error log: the text file "sorn.log" in the current
// directory, opened for appending for each message.
#include <string>
#include <string_view>

namespace usorn {

inline constexpr const char* kCollectorErrorLog = "sorn.log";

// Appends the message and a carriage return and line feed, byte for byte.
// The line is dropped when the file cannot be opened.
void appendErrorLog(std::string_view message, const std::string& path = kCollectorErrorLog);

}  // namespace usorn
