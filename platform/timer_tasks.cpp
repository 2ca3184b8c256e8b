/*
 * Lists systemd timers as scheduled tasks. The timer files and the .wants or .requires links are
 * found in the unit directories, and each listed name is mapped to its file. When the manager
 * runs, it is asked about all names at once. Each unit file is merged with its drop-ins, and state
 * and run times come from the manager's answer or, without one, from the files. A second query
 * about the triggered services marks running timers; tasks come out in name order.
 */
#include "platform/timer_tasks.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/timer_calendar.h"

namespace usorn {

namespace {

namespace fs = std::filesystem;

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct UnitFiles {
    std::map<std::string, std::string> timers;  // unit name to its file, the first directory winning
    std::set<std::string> wanted;               // timers linked from a .wants or .requires directory
};

UnitFiles scanUnitDirectories(const std::vector<std::string>& dirs) {
    UnitFiles found;
    // Directories are read in precedence order and emplace keeps the first path per name, so an
    // earlier directory hides a later one; unreadable directories are skipped, and wanted names
    // come from every directory.
    for (const std::string& dir : dirs) {
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            std::error_code typeError;
            if (endsWith(name, ".timer")) {
                found.timers.emplace(name, it->path().string());
            } else if ((endsWith(name, ".wants") || endsWith(name, ".requires")) &&
                       fs::is_directory(it->path(), typeError)) {
                std::error_code linkError;
                for (fs::directory_iterator link(it->path(), linkError), linkEnd; !linkError && link != linkEnd;
                     link.increment(linkError)) {
                    const std::string linked = link->path().filename().string();
                    if (endsWith(linked, ".timer")) found.wanted.insert(linked);
                }
            }
        }
    }
    return found;
}

// "foo@bar.timer" -> "foo@.timer"; empty for a name that is no instance.
std::string templateOf(const std::string& name) {
    const size_t at = name.find('@');
    if (at == std::string::npos || name.compare(at, std::string::npos, "@.timer") == 0) return std::string();
    return name.substr(0, at + 1) + ".timer";
}

bool isMasked(const std::string& path) {
    std::error_code ec;
    // Masked means linked to /dev/null or an empty regular file, the latter checked through stat,
    // which follows links.
    if (fs::is_symlink(path, ec) && fs::read_symlink(path, ec).string() == "/dev/null") return true;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

// The drop-in files of a unit, by file name, the first directory winning.
std::vector<std::string> dropInFiles(const std::vector<std::string>& dirs, const std::string& name) {
    // The map keeps the first directory's copy of each file name and returns the paths sorted by
    // name, the order in which they are applied.
    std::map<std::string, std::string> byName;
    for (const std::string& dir : dirs) {
        std::error_code ec;
        for (fs::directory_iterator it(dir + "/" + name + ".d", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string file = it->path().filename().string();
            if (endsWith(file, ".conf")) byName.emplace(file, it->path().string());
        }
    }
    std::vector<std::string> paths;
    for (const auto& entry : byName) paths.push_back(entry.second);
    return paths;
}

std::optional<time_t> stampTime(const TaskSources& sources, const std::string& name) {
    struct stat st {};
    const std::string path = sources.timerStampDir + "/stamp-" + name;
    // A missing stamp file, or a modification time at or before the epoch, gives none.
    if (::stat(path.c_str(), &st) != 0 || st.st_mtime <= 0) return std::nullopt;
    return st.st_mtime;
}

std::optional<time_t> nextCalendarElapse(const TimerUnitFile& unit, time_t now) {
    std::optional<time_t> next;
    // Takes the earliest elapse over all OnCalendar entries and skips those that do not parse;
    // none when no entry yields a time.
    for (const std::string& text : unit.calendars) {
        std::optional<CalendarSpec> spec = CalendarSpec::parse(text);
        if (!spec) continue;
        std::optional<time_t> t = spec->nextElapse(now);
        if (t && (!next || *t < *next)) next = t;
    }
    return next;
}

bool serviceRuns(const UnitStatus& service) {
    const std::string& a = service.activeState;
    return a == "activating" || a == "deactivating" || a == "reloading" ||
           (a == "active" && service.subState != "exited");
}

// The service a timer starts: its Unit=, else the timer's own name.
std::string triggeredUnit(const std::string& timerName, const TimerUnitFile& unit) {
    if (!unit.unit.empty()) return unit.unit;
    // Drops the six characters of ".timer", so "backup.timer" gives "backup.service"; every name
    // collected here ends in ".timer".
    return timerName.substr(0, timerName.size() - 6) + ".service";
}

}  // namespace

void parseTimerUnitText(const std::string& text, TimerUnitFile& unit) {
    std::istringstream in(text);
    std::string line;
    std::string section;
    while (std::getline(in, line)) {
        line = trim(line);
        // Lines starting with "#" or ";" are comments, section headers must match exactly after
        // trimming, and lines without "=" are ignored.
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            section = line;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        if (section == "[Timer]") {
            if (key == "OnCalendar") {
                // An empty OnCalendar= clears the entries so far, so a drop-in parsed later can
                // replace the unit file's calendars; Unit= takes the last value.
                if (value.empty())
                    unit.calendars.clear();
                else
                    unit.calendars.push_back(value);
            } else if (key == "Unit") {
                unit.unit = value;
            }
        } else if (section == "[Install]") {
            // Any non-empty install key makes the timer installable, which later tells disabled
            // timers from static ones.
            if ((key == "WantedBy" || key == "RequiredBy" || key == "UpheldBy" || key == "Also" || key == "Alias") &&
                !value.empty())
                unit.installable = true;
        }
    }
}

std::vector<ScheduledTask> listTimerTasks(const TaskSources& sources, time_t now) {
    const UnitFiles files = scanUnitDirectories(sources.unitDirs);

    // Unit name to the file that defines it (an instance uses its template).
    std::map<std::string, std::string> timers;
    // Templates, whose names contain "@.", are not tasks. An instance is listed only when linked
    // from .wants or .requires, and then uses its template's file unless it has a file of its own.
    for (const auto& [name, path] : files.timers)
        if (name.find("@.") == std::string::npos) timers.emplace(name, path);
    for (const std::string& name : files.wanted) {
        const std::string templateName = templateOf(name);
        auto it = templateName.empty() ? files.timers.end() : files.timers.find(templateName);
        if (it != files.timers.end()) timers.emplace(name, it->second);
    }

    std::map<std::string, UnitStatus> status;
    std::error_code ec;
    const bool managerRuns = fs::is_directory(sources.managerRuntimeDir, ec);
    // The manager is asked only when its runtime directory exists and there are timers; queryUnits
    // replaces querySystemdUnits when set.
    if (managerRuns && !timers.empty()) {
        std::vector<std::string> names;
        for (const auto& entry : timers) names.push_back(entry.first);
        status = sources.queryUnits ? sources.queryUnits(names) : querySystemdUnits(names);
    }

    std::vector<ScheduledTask> tasks;
    std::vector<std::pair<size_t, std::string>> serviceOfTask;  // task index, unit it starts
    for (const auto& [name, path] : timers) {
        ScheduledTask task;
        task.name = name;
        const bool masked = isMasked(path);
        TimerUnitFile unit;
        // A masked unit's file is not read, but its drop-ins are still parsed and appended, each
        // after a "# path" line.
        task.definition = masked ? std::string() : readWholeFile(path);
        parseTimerUnitText(task.definition, unit);
        for (const std::string& dropIn : dropInFiles(sources.unitDirs, name)) {
            const std::string text = readWholeFile(dropIn);
            parseTimerUnitText(text, unit);
            task.definition += "\n# " + dropIn + "\n" + text;
        }

        auto known = status.find(name);
        if (known != status.end()) {
            const UnitStatus& s = known->second;
            // "active" gives Ready; a unit file state beginning with "disabled" or "masked", such
            // as "masked-runtime", gives Disabled; any other state stays Unknown.
            if (s.activeState == "active")
                task.state = TaskState::Ready;
            else if (s.unitFileState.rfind("disabled", 0) == 0 || s.unitFileState.rfind("masked", 0) == 0)
                task.state = TaskState::Disabled;
            // The manager's next elapse wins, and only a Ready timer without one falls back to its
            // calendars; the last run comes from the manager, else from the stamp file.
            task.nextRunTime = s.nextElapse;
            if (!task.nextRunTime && task.state == TaskState::Ready) task.nextRunTime = nextCalendarElapse(unit, now);
            task.lastRunTime = s.lastTrigger ? s.lastTrigger : stampTime(sources, name);
            // The triggered service is the first word of the manager's triggers list, else Unit=
            // or the service named after the timer.
            std::string service = s.triggers.substr(0, s.triggers.find(' '));
            serviceOfTask.emplace_back(tasks.size(), service.empty() ? triggeredUnit(name, unit) : service);
        } else {
            // Without the manager's answer the files decide: masked gives Disabled, linked gives
            // Ready, installable but unlinked gives Disabled, and anything else stays Unknown.
            if (masked)
                task.state = TaskState::Disabled;
            else if (files.wanted.count(name))
                task.state = TaskState::Ready;
            else if (unit.installable)
                task.state = TaskState::Disabled;  // can be enabled, is not
            // A static timer runs only when another unit starts it: unknown.
            if (task.state != TaskState::Disabled) task.nextRunTime = nextCalendarElapse(unit, now);
            task.lastRunTime = stampTime(sources, name);
        }
        tasks.push_back(std::move(task));
    }

    // A timer whose service is running at the moment is running.
    if (!serviceOfTask.empty()) {
        std::vector<std::string> services;
        for (const auto& entry : serviceOfTask) services.push_back(entry.second);
        // One further query covers every triggered service, and Running overrides the timer's
        // earlier state, Disabled included.
        const std::map<std::string, UnitStatus> serviceStatus =
            sources.queryUnits ? sources.queryUnits(services) : querySystemdUnits(services);
        for (const auto& [index, service] : serviceOfTask) {
            auto it = serviceStatus.find(service);
            if (it != serviceStatus.end() && serviceRuns(it->second)) tasks[index].state = TaskState::Running;
        }
    }
    return tasks;
}

}  // namespace usorn
