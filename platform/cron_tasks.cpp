#include "platform/cron_tasks.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "platform/crontab_file.h"

namespace usorn {

namespace {

namespace fs = std::filesystem;

// Names of the files in a directory, sorted, without dot files.
std::vector<std::string> listFileNames(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code typeError;
        if (fs::is_regular_file(it->path(), typeError)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The users of the machine; empty when the user database cannot be read,
// in which case no job is refused for its user.
std::set<std::string> readUserNames(const std::string& passwdPath) {
    std::set<std::string> users;
    std::ifstream in(passwdPath, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon != std::string::npos && colon > 0) users.insert(line.substr(0, colon));
    }
    return users;
}

// Whether a cron daemon runs: true or false when the process list shows
// init (so that it shows every process), none when it cannot tell.
std::optional<bool> cronDaemonRuns(const std::string& procDir) {
    std::ifstream init(procDir + "/1/comm");
    if (!init) return std::nullopt;
    std::error_code ec;
    for (fs::directory_iterator it(procDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream commFile(it->path() / "comm");
        std::string comm;
        std::getline(commFile, comm);
        if (comm == "cron" || comm == "crond" || comm == "fcron") return true;
    }
    return false;
}

struct CronContext {
    time_t now;
    const CronRunLog& runs;
    std::set<std::string> users;
    bool daemonStopped;  // no cron daemon runs: no cron job can run
};

// `fileUser`: the user of a user's crontab; empty for the system files,
// whose lines name their user.
ScheduledTask entryTask(const CronContext& context, const std::string& path, const CronEntry& entry,
                        const std::string& fileUser, bool hidden) {
    ScheduledTask task;
    task.name = path + ":" + std::to_string(entry.line);
    task.definition = entry.text;
    task.hidden = hidden;
    const std::string user = entry.parts ? (fileUser.empty() ? entry.parts->user : fileUser) : std::string();
    const bool knownUser = context.users.empty() || context.users.count(user) > 0;
    const bool runnable = entry.parts && entry.schedule && knownUser && !hidden && !context.daemonStopped;
    task.state = runnable ? TaskState::Ready : TaskState::Disabled;
    if (runnable) task.nextRunTime = entry.schedule->nextRun(context.now);
    if (entry.parts) task.lastRunTime = context.runs.lastRun(user, entry.parts->command);
    return task;
}

// What starts the scripts of one periodic directory: a cron line whose
// command names the directory, or else a line of anacron's table.
struct PeriodicDriver {
    const CronEntry* cronEntry = nullptr;  // with its schedule
    std::string anacronLine;
};

std::string findAnacronLine(const std::string& anacrontab, const std::string& dirName) {
    std::ifstream in(anacrontab, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Job lines start with their period in days or an "@" period.
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        const char c = line[first];
        if (!((c >= '0' && c <= '9') || c == '@')) continue;
        if (line.find(dirName) != std::string::npos) return line;
    }
    return std::string();
}

bool isExecutable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0111) != 0;
}

}  // namespace

bool isCronJobFileName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

std::vector<ScheduledTask> listCronTasks(const TaskSources& sources, time_t now, const CronRunLog& runs) {
    CronContext context{now, runs, readUserNames(sources.etcDir + "/passwd"), cronDaemonRuns(sources.procDir) == false};
    std::vector<ScheduledTask> tasks;

    // The system files, kept for finding what runs the periodic directories.
    std::vector<std::vector<CronEntry>> systemFiles;
    const std::string systemCrontab = sources.etcDir + "/crontab";
    systemFiles.push_back(readCrontabFile(systemCrontab, true));
    for (const CronEntry& entry : systemFiles.back())
        tasks.push_back(entryTask(context, systemCrontab, entry, std::string(), false));

    const std::string cronD = sources.etcDir + "/cron.d";
    for (const std::string& name : listFileNames(cronD)) {
        const std::string path = cronD + "/" + name;
        const bool hidden = !isCronJobFileName(name);
        std::vector<CronEntry> entries = readCrontabFile(path, true);
        for (const CronEntry& entry : entries) tasks.push_back(entryTask(context, path, entry, std::string(), hidden));
        if (!hidden) systemFiles.push_back(std::move(entries));
    }

    for (const std::string& user : listFileNames(sources.userCrontabDir)) {
        const std::string path = sources.userCrontabDir + "/" + user;
        for (const CronEntry& entry : readCrontabFile(path, false))
            tasks.push_back(entryTask(context, path, entry, user, false));
    }

    static const char* const periods[] = {"cron.hourly", "cron.daily", "cron.weekly", "cron.monthly"};
    for (const char* period : periods) {
        PeriodicDriver driver;
        for (const auto& file : systemFiles) {
            for (const CronEntry& entry : file) {
                if (entry.parts && entry.schedule && entry.parts->command.find(period) != std::string::npos) {
                    driver.cronEntry = &entry;
                    break;
                }
            }
            if (driver.cronEntry) break;
        }
        if (!driver.cronEntry) driver.anacronLine = findAnacronLine(sources.etcDir + "/anacrontab", period);

        const std::string dir = sources.etcDir + "/" + period;
        for (const std::string& name : listFileNames(dir)) {
            ScheduledTask task;
            const std::string path = dir + "/" + name;
            task.name = path;
            task.hidden = !isCronJobFileName(name);
            if (driver.cronEntry) {
                task.definition = driver.cronEntry->text;
                task.lastRunTime = runs.lastRun(driver.cronEntry->parts->user, driver.cronEntry->parts->command);
            } else {
                task.definition = driver.anacronLine.empty() ? path : driver.anacronLine;
            }
            if (task.hidden || !isExecutable(path) || (driver.cronEntry && context.daemonStopped)) {
                task.state = TaskState::Disabled;
            } else if (driver.cronEntry) {
                task.state = TaskState::Ready;
                task.nextRunTime = driver.cronEntry->schedule->nextRun(now);
            } else {
                // anacron catches up on its own terms; without either, nothing
                // on this machine is known to start the directory.
                task.state = driver.anacronLine.empty() ? TaskState::Unknown : TaskState::Ready;
            }
            tasks.push_back(std::move(task));
        }
    }
    return tasks;
}

}  // namespace usorn
