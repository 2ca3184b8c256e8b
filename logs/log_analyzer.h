#pragma once
// The interface of the log analyzers: each reads one file at a time and
// appends what it finds to a LogResult.
#include <atomic>
#include <cstdint>
#include <string>

#include "logs/log_result.h"

namespace usorn {

class ILogAnalyzer {
public:
    virtual ~ILogAnalyzer() = default;

    // Appends the file's noteworthy entries to result.entries (never touches
    // result.groups). True when the file was recognised and read to its end
    // or until abort; false when it could not be opened or was not recognised.
    virtual bool analyze(LogResult& result, const std::string& path) = 0;

    // Set by another thread to stop analyze at the next line; the caller
    // clears it before each use.
    std::atomic<uint8_t> abort{0};
};

}  // namespace usorn
