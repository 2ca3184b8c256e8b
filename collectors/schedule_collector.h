#pragma once
// Lists the tasks of one folder of the task service (the definition's script
// is the folder path, "\" for the root) with their state, run times and
// definition text.
#include "collectors/collector.h"
#include "platform/task_service.h"

namespace usorn {

class ScheduleCollector : public ICollector {
public:
    std::unique_ptr<MetricTable> collect(const MetricDef& def) override;
};

// The work of collect on a given service (null: it could not be created,
// with `createError`). Diagnostics go to standard output.
std::unique_ptr<MetricTable> collectTaskFolder(const MetricDef& def, ITaskService* service, uint32_t createError);

// The word a task state is shown as.
const char* taskStateWord(TaskState state);

}  // namespace usorn
