#pragma once
// Picks failed and slow requests out of web server logs in the W3C layout
// with the default field selection (date, time, s-ip, cs-method,
// cs-uri-stem, cs-uri-query, ..., sc-status, sc-substatus,
// sc-win32-status, time-taken).
#include "logs/log_analyzer.h"

namespace usorn {

class IISLogAnalyzer : public ILogAnalyzer {
public:
    // Requests slower than this many milliseconds are noteworthy.
    static constexpr int32_t kSlowMilliseconds = 2000;

    bool analyze(LogResult& result, const std::string& path) override;
};

// What one log line says, found by field position from the end of the line.
struct IisLineFacts {
    bool usable = false;    // false: the line has no usable duration
    std::string_view status;
    int32_t duration = 0;
};
IisLineFacts readIisLine(std::string_view line);

// The request part of a line: from the second blank after byte 20 up to the
// fourth (a blank, the URI stem, a blank and the query), at most 256 bytes.
std::string iisRequestPart(std::string_view line);

}  // namespace usorn
