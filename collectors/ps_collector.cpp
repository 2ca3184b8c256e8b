/*
 * Returns no table for every definition it is given.
 */
#include "collectors/ps_collector.h"

namespace usorn {

std::unique_ptr<MetricTable> PSCollector::collect(const MetricDef&) { return nullptr; }

}  // namespace usorn
