#pragma once
// The task service answered from this machine's cron tables and timer
// units. Its only folder is the root folder "\", which holds every job.
#include "platform/task_service.h"
#include "platform/task_sources.h"

namespace usorn {

class MachineTaskService : public ITaskService {
public:
    explicit MachineTaskService(TaskSources sources);
    uint32_t connect() override;
    std::unique_ptr<ITaskFolder> getFolder(const std::string& path, uint32_t& error) override;

private:
    TaskSources sources_;
    bool connected_ = false;
};

}  // namespace usorn
