/*
 * Keeps one owned collector per metric kind in a std::map for the whole process. The constructor
 * fills the map, and find returns a non-owning pointer or null. forEach visits entries in
 * ascending MetricKind order. set replaces an entry, destroying the collector it held, so a
 * pointer obtained earlier from find for that kind must not be used afterwards.
 */
#include "collectors/collector_registry.h"

#include "collectors/cmd_collector.h"
#include "collectors/path_collector.h"
#include "collectors/pdh_collector.h"
#include "collectors/process_collector.h"
#include "collectors/sql_collector.h"
#include "collectors/ps_collector.h"
#include "collectors/schedule_collector.h"
#include "collectors/wmi_collector.h"

namespace usorn {

CollectorRegistry& CollectorRegistry::instance() {
    // A function-local static is constructed on the first call, and C++ guarantees its
    // initialization runs once even with concurrent callers.
    static CollectorRegistry registry;
    return registry;
}

CollectorRegistry::CollectorRegistry() {
    // One object per kind, created in kind order. A kind without a collector
    // in this build has no entry; its metrics fail in the check run.
    collectors_[KindWmi] = std::make_unique<WMICollector>();
    collectors_[KindPdh] = std::make_unique<PDHCollector>();
    collectors_[KindSql] = std::make_unique<SQLCollector>();
    collectors_[KindCmd] = std::make_unique<CmdCollector>();
    collectors_[KindPs] = std::make_unique<PSCollector>();
    collectors_[KindSchd] = std::make_unique<ScheduleCollector>();
    collectors_[KindPath] = std::make_unique<PathCollector>();
    collectors_[KindProc] = std::make_unique<ProcessCollector>();
}

ICollector* CollectorRegistry::find(MetricKind kind) const {
    auto it = collectors_.find(kind);
    // Null when the kind has no entry; the pointer stays owned by the registry.
    return it == collectors_.end() ? nullptr : it->second.get();
}

void CollectorRegistry::forEach(const std::function<void(MetricKind, ICollector&)>& fn) const {
    // Iteration follows the map's key order, so collectors are visited by ascending kind value.
    for (const auto& [kind, collector] : collectors_) fn(kind, *collector);
}

void CollectorRegistry::set(MetricKind kind, std::unique_ptr<ICollector> collector) {
    // Any collector previously registered for the kind is destroyed here.
    collectors_[kind] = std::move(collector);
}

}  // namespace usorn
