#include "logs/log_analyzer_registry.h"

namespace usorn {

LogAnalyzerRegistry& LogAnalyzerRegistry::instance() {
    static LogAnalyzerRegistry registry;
    return registry;
}

LogAnalyzerRegistry::LogAnalyzerRegistry() {
    // One object per kind of log source. A kind without an analyzer in this
    // build has no entry: the check run still lists its files but reads none.
}

ILogAnalyzer* LogAnalyzerRegistry::find(LogSourceKind kind) const {
    auto it = analyzers_.find(kind);
    return it == analyzers_.end() ? nullptr : it->second.get();
}

void LogAnalyzerRegistry::set(LogSourceKind kind, std::unique_ptr<ILogAnalyzer> analyzer) {
    analyzers_[kind] = std::move(analyzer);
}

}  // namespace usorn
