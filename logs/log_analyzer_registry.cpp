#include "logs/log_analyzer_registry.h"

#include "logs/iis_log_analyzer.h"
#include "logs/log4j_log_analyzer.h"

namespace usorn {

LogAnalyzerRegistry& LogAnalyzerRegistry::instance() {
    static LogAnalyzerRegistry registry;
    return registry;
}

LogAnalyzerRegistry::LogAnalyzerRegistry() {
    // One object per kind of log source. A kind without an analyzer in this
    // build has no entry: the check run still lists its files but reads none.
    analyzers_[LogSourceIIS] = std::make_unique<IISLogAnalyzer>();
    analyzers_[LogSourceApplication] = std::make_unique<Log4jLogAnalyzer>();
}

ILogAnalyzer* LogAnalyzerRegistry::find(LogSourceKind kind) const {
    auto it = analyzers_.find(kind);
    return it == analyzers_.end() ? nullptr : it->second.get();
}

void LogAnalyzerRegistry::set(LogSourceKind kind, std::unique_ptr<ILogAnalyzer> analyzer) {
    analyzers_[kind] = std::move(analyzer);
}

}  // namespace usorn
