#pragma once
// The collector of the security-query kind: the catalogue has no definition
// of that kind, and it collects nothing.
#include "collectors/collector.h"

namespace usorn {

class PSCollector : public ICollector {
public:
    std::unique_ptr<MetricTable> collect(const MetricDef& def) override;
};

}  // namespace usorn
