#pragma once
// The analyzers the check run uses, one object per kind of log source for
// the whole process.
#include <map>
#include <memory>

#include "logs/log_analyzer.h"

namespace usorn {

enum LogSourceKind : int32_t {
    LogSourceIIS = 0,          // web server (W3C) logs
    LogSourceApplication = 1,  // the hospital application's own logs
};

class LogAnalyzerRegistry {
public:
    // The process-wide registry, created on first use.
    static LogAnalyzerRegistry& instance();

    LogAnalyzerRegistry();  // creates every analyzer this build has
    // The analyzer of a kind, or null when this build has none.
    ILogAnalyzer* find(LogSourceKind kind) const;
    // Replaces the analyzer of a kind (tests use this for stand-ins).
    void set(LogSourceKind kind, std::unique_ptr<ILogAnalyzer> analyzer);

private:
    std::map<LogSourceKind, std::unique_ptr<ILogAnalyzer>> analyzers_;
};

}  // namespace usorn
