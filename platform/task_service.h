#pragma once
// The machine's scheduled jobs seen as a task service: connect, open a folder
// by path ("\" is the root folder, which holds every job of the machine),
// list its tasks with their name, state, run times and definition text.
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace usorn {

// Task states, numbered as task schedulers number them.
enum class TaskState : int32_t {
    Unknown = 0,
    Disabled = 1,
    Queued = 2,
    Ready = 3,
    Running = 4,
};

struct ScheduledTask {
    // Identifies the task: "file:line" for a cron entry, the script path for
    // a job of a periodic directory, the unit name for a timer. None when the
    // name could not be read; the other members are then meaningless.
    std::optional<std::string> name;
    TaskState state = TaskState::Unknown;
    std::optional<time_t> lastRunTime;  // none: unknown or never
    std::optional<time_t> nextRunTime;  // none: unknown or never
    std::string definition;             // the cron line or the unit file
    // A job the scheduler passes over because of its file name (backup
    // copies, names with dots); listed only when hidden tasks are asked for.
    bool hidden = false;
};

class ITaskFolder {
public:
    virtual ~ITaskFolder() = default;
    // The tasks directly in the folder, in a stable order; none (with an
    // error code in `error`) when they cannot be listed.
    virtual std::optional<std::vector<ScheduledTask>> getTasks(bool includeHidden, uint32_t& error) = 0;
};

class ITaskService {
public:
    virtual ~ITaskService() = default;
    // 0 when connected, else an error code.
    virtual uint32_t connect() = 0;
    // The folder with that path, or null with an error code.
    virtual std::unique_ptr<ITaskFolder> getFolder(const std::string& path, uint32_t& error) = 0;
};

// The task service of this machine; null with an error code when it cannot
// be created.
std::unique_ptr<ITaskService> createTaskService(uint32_t& error);

}  // namespace usorn
