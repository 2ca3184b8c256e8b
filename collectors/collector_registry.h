#pragma once
// One collector object per metric kind for the whole process.
#include <functional>
#include <map>
#include <memory>

#include "collectors/collector.h"

namespace usorn {

class CollectorRegistry {
public:
    // The process-wide registry, created on first use in kind order.
    static CollectorRegistry& instance();

    CollectorRegistry();  // creates every collector this build has
    ICollector* find(MetricKind kind) const;
    // Applies fn to every collector in kind order.
    void forEach(const std::function<void(MetricKind, ICollector&)>& fn) const;
    // Replaces the collector of a kind (tests use this for stand-ins).
    void set(MetricKind kind, std::unique_ptr<ICollector> collector);

private:
    std::map<MetricKind, std::unique_ptr<ICollector>> collectors_;
};

}  // namespace usorn
