#pragma once
#include "engine/metric_def.h"
#include "engine/notifier.h"

namespace usorn {

// Loads the six "MDF" resources in their fixed order (156, 157, 158, 159,
// 240, 160). The first one that is missing or fails is reported through the
// notifier and ends the sequence; what loaded stays. True when all loaded.
bool loadMetricCatalogue(MetricDefs& defs, INotifier& notifier);

}  // namespace usorn
