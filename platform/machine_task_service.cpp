/*
 * Serves scheduled tasks from this machine's task sources through a service and folder pair:
 * connect must be called before getFolder, which hands out only the root folder "\". Each getTasks
 * call on that folder reads the cron run log, lists cron jobs and timer tasks afresh, appends the
 * timers after the cron jobs and drops hidden tasks unless they are asked for.
 */
#include "platform/machine_task_service.h"

#include <cerrno>
#include <ctime>

#include "platform/cron_run_log.h"
#include "platform/cron_tasks.h"
#include "platform/timer_tasks.h"

namespace usorn {

namespace {

class RootTaskFolder : public ITaskFolder {
public:
    explicit RootTaskFolder(const TaskSources& sources) : sources_(sources) {}

    std::optional<std::vector<ScheduledTask>> getTasks(bool includeHidden, uint32_t& error) override {
        error = 0;
        // A nonzero sources_.now pins the clock, and the run log and both listings of one call
        // share this single time; zero means the current time.
        const time_t now = sources_.now != 0 ? sources_.now : std::time(nullptr);
        const CronRunLog runs = readCronRunLog(sources_, now);
        std::vector<ScheduledTask> tasks = listCronTasks(sources_, now, runs);
        std::vector<ScheduledTask> timers = listTimerTasks(sources_, now);
        tasks.insert(tasks.end(), std::make_move_iterator(timers.begin()), std::make_move_iterator(timers.end()));
        if (!includeHidden) std::erase_if(tasks, [](const ScheduledTask& task) { return task.hidden; });
        return tasks;
    }

private:
    TaskSources sources_;
};

}  // namespace

MachineTaskService::MachineTaskService(TaskSources sources) : sources_(std::move(sources)) {}

uint32_t MachineTaskService::connect() {
    connected_ = true;
    return 0;
}

std::unique_ptr<ITaskFolder> MachineTaskService::getFolder(const std::string& path, uint32_t& error) {
    if (!connected_) {
        error = ENOTCONN;
        return nullptr;
    }
    // The comparison is exact: an empty path or any other spelling of the root gets ENOENT.
    if (path != "\\") {
        error = ENOENT;
        return nullptr;
    }
    error = 0;
    return std::make_unique<RootTaskFolder>(sources_);
}

std::unique_ptr<ITaskService> createTaskService(uint32_t& error) {
    error = 0;
    return std::make_unique<MachineTaskService>(machineTaskSources());
}

}  // namespace usorn
