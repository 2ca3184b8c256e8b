/*
 * Turns the tasks of one task-service folder into records, one per task, with the folder path,
 * name, state word, last and next run times and definition text. The service is connected first,
 * then the folder named by the script is opened and its tasks are fetched; the folder is released
 * before any records are built. Each failure prints its status code in hex to standard output and
 * gives no table, and an empty folder gives none as well.
 */
#include "collectors/schedule_collector.h"

#include <cstdio>

#include "engine/text_codec.h"
#include "platform/civil_time.h"

namespace usorn {

namespace {

// Sets the field of that name when the definition declares it.
void setNamedField(const MetricDef& def, MetricRecord& record, const std::string& name, const std::string& text) {
    // Stops at the first field with that name; names the definition lacks are silently skipped.
    for (const auto& field : def.fields) {
        if (field->name != name) continue;
        auto value = std::make_unique<MetricField>(*field);
        value->addSample(text);
        record.setField(std::move(value));
        return;
    }
}

// Unknown times and times before 1970 show as empty text.
std::string runTimeText(const std::optional<time_t>& time) { return time ? localTimeTextOf(*time) : std::string(); }

}  // namespace

// Any state outside the four listed ones shows as "unknown".
const char* taskStateWord(TaskState state) {
    switch (state) {
        case TaskState::Disabled: return "disabled";
        case TaskState::Queued: return "queqed";
        case TaskState::Ready: return "ready";
        case TaskState::Running: return "running";
        default: return "unknown";
    }
}

std::unique_ptr<MetricTable> collectTaskFolder(const MetricDef& def, ITaskService* service, uint32_t createError) {
    if (!service) {
        // createError is reported only here, when no service exists.
        std::printf("Failed to CoCreate an instance of the TaskService class: %x", createError);
        std::fflush(stdout);
        return nullptr;
    }
    if (uint32_t error = service->connect(); error != 0) {
        std::printf("ITaskService::Connect failed: %x", error);
        std::fflush(stdout);
        return nullptr;
    }
    uint32_t error = 0;
    std::unique_ptr<ITaskFolder> folder = service->getFolder(def.script, error);
    if (!folder) {
        std::printf("Cannot get Root Folder pointer: %x", error);
        std::fflush(stdout);
        return nullptr;
    }
    // A failed fetch returns no table without a message of its own. The folder is released right
    // after, since the task list is held by value.
    std::optional<std::vector<ScheduledTask>> tasks = folder->getTasks(true, error);
    folder.reset();
    if (!tasks) return nullptr;
    if (tasks->empty()) {
        std::printf("\nNo Tasks find.");
        std::fflush(stdout);
        return nullptr;
    }
    std::printf("Task count=%d\n", static_cast<int>(tasks->size()));
    std::fflush(stdout);

    auto table = std::make_unique<MetricTable>(def);
    // i starts at 1 for the key while the vector is indexed at i - 1.
    for (size_t i = 1; i <= tasks->size(); ++i) {
        const ScheduledTask& task = (*tasks)[i - 1];
        auto record = std::make_unique<MetricRecord>();
        record->key = recordKey(i);  // the first task is "0001"
        setNamedField(def, *record, "path", def.script);
        // A task without a name still gets a record, holding only its path.
        if (task.name) {
            setNamedField(def, *record, "name", decodeLegacyText(*task.name));
            setNamedField(def, *record, "state", taskStateWord(task.state));
            setNamedField(def, *record, "lasttime", runTimeText(task.lastRunTime));
            setNamedField(def, *record, "nexttime", runTimeText(task.nextRunTime));
            setNamedField(def, *record, "xml", decodeLegacyText(task.definition));
        }
        table->addRecord(std::move(record));
    }
    table->finalizeAll();
    return table;
}

// The service is owned here and outlives the call, so collectTaskFolder only borrows it.
std::unique_ptr<MetricTable> ScheduleCollector::collect(const MetricDef& def) {
    uint32_t error = 0;
    std::unique_ptr<ITaskService> service = createTaskService(error);
    return collectTaskFolder(def, service.get(), error);
}

}  // namespace usorn
