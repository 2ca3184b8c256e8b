/*
 * Builds the source paths: the declared defaults, or the same paths with a root prefixed, so
 * "/tmp/f" turns "/etc" into "/tmp/f/etc", with the journal switched off.
 */
#include "platform/task_sources.h"

namespace usorn {

TaskSources machineTaskSources() { return TaskSources(); }

TaskSources taskSourcesUnder(const std::string& root) {
    TaskSources sources;
    sources.etcDir = root + sources.etcDir;
    sources.userCrontabDir = root + sources.userCrontabDir;
    for (std::string& dir : sources.unitDirs) dir = root + dir;
    sources.timerStampDir = root + sources.timerStampDir;
    sources.managerRuntimeDir = root + sources.managerRuntimeDir;
    sources.procDir = root + sources.procDir;
    for (std::string& file : sources.syslogFiles) file = root + file;
    sources.readJournal = false;
    return sources;
}

}  // namespace usorn
