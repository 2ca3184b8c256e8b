// usorn process PID|NAME [--into FILE.cis]
#include <cctype>
#include <cstdio>
#include <iostream>
#include <memory>

#include "app/cli_commands.h"
#include "app/console_run.h"
#include "engine/check_service.h"
#include "platform/process_info.h"

namespace usorn {

namespace {

// Runs the process subcommand. The text is resolved to a process id. Without --into, checkProcess
// runs with Ctrl-C as cancel, and the report file named by processReportName is then checked for
// existence and its path printed. With --into, the inspection is opened, the row of its process
// table whose PID matches is handed to analyzeProcess, and the data is saved back to the same
// file. Exit codes are 0 on success, 1 on any failure and 130 on a cancelled check.
bool allDigits(const std::string& text) {
    // An empty text is not an id, so it falls through to the name branch and on to the error
    // message.
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The process the text names: a decimal id, or an image name (case does not
// matter). Zero, with the message on standard error, when it names none.
int resolveProcess(const std::string& text) {
    if (allDigits(text)) {
        long pid = std::strtol(text.c_str(), nullptr, 10);
        // Only ids from 1 to 4194303 are accepted. "0" or an overflowing "99999999999" fails this
        // test and reaches the error message below.
        if (pid > 0 && pid < 1L << 22) return static_cast<int>(pid);
    } else if (!text.empty() && text.find('/') == std::string::npos) {
        std::vector<int> pids = findProcessesByName(text);
        if (pids.empty()) {
            std::cerr << "没有" << text << "进程" << std::endl;
            return 0;
        }
        if (pids.size() > 1)
            std::cerr << "usorn: " << pids.size() << " processes are named " << text << "; taking " << pids.front()
                      << std::endl;
        // With several matches the first id from findProcessesByName is taken and the count is
        // reported on standard error.
        return pids.front();
    }
    std::cerr << "输入的进程信息不正确：" << text << std::endl;
    return 0;
}

int runProcessCheck(const std::string& text) {
    int pid = resolveProcess(text);
    if (pid == 0) return 1;
    CCheckService engine;
    ConsoleProgress progress;
    engine.progress = &progress;
    engine.processId = pid;
    engine.processName = text;
    // The report name is taken before the run; the same name is then used to check that the report
    // was written.
    std::string path = engine.processReportName();
    runCancellable(engine, [&engine] { engine.checkProcess(); });
    if (engine.cancelled.load() != 0) return 130;
    // Opening the file only checks that it exists; a check that wrote no report gives exit 1.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 1;
    std::fclose(f);
    std::cout << path << std::endl;
    return 0;
}

int runProcessAnalysis(const std::string& text, const std::string& file) {
    int pid = resolveProcess(text);
    if (pid == 0) return 1;
    CCheckService engine;
    ConsoleProgress progress;
    engine.progress = &progress;
    InspectionStatus status = engine.openInspection(file);
    if (status != InspectionStatus::Ok) {
        std::cerr << "usorn: " << file << ": " << inspectionStatusText(status) << std::endl;
        return 1;
    }
    const MetricTable* processes = engine.checkData.findTable("process");
    // Matches the PID column by its decimal text, e.g. pid 812 looks for "812".
    MetricRecord* record = processes ? processes->findRecordByField("PID", std::to_string(pid)) : nullptr;
    if (!record) {
        std::cerr << "usorn: " << file << " has no row of the process table with PID " << pid << std::endl;
        return 1;
    }
    engine.processRecord = record;
    runCancellable(engine, [&engine] { engine.analyzeProcess(); });
    if (engine.unsavedData == 0) return 1;  // refused or cancelled
    // Writes back over the inspection that was read, so the file then holds the analysis.
    status = engine.saveInspection(file);
    if (status != InspectionStatus::Ok) {
        std::cerr << "usorn: " << file << ": " << inspectionStatusText(status) << std::endl;
        return 1;
    }
    std::cout << file << std::endl;
    return 0;
}

}  // namespace

void registerProcessCommands(CLI::App& app, CliContext& context) {
    CLI::App* process = app.add_subcommand(
        "process", "Capture one process (threads, dump, modules, handles) into a report file, or into an inspection");
    auto target = std::make_shared<std::string>();
    auto into = std::make_shared<std::string>();
    process->add_option("PROCESS", *target, "process id, or image name of a running process")->required();
    process->add_option("--into", *into,
                        "analyse the matching row of the process table of this inspection file and save it back");
    process->callback([&context, target, into] {
        context.run = [target, into] {
            return into->empty() ? runProcessCheck(*target) : runProcessAnalysis(*target, *into);
        };
    });
}

}  // namespace usorn
