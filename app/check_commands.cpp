// usorn check [--quick] [--out FILE], usorn show FILE.cis [--table ID]
#include <csignal>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

#include "app/cli_commands.h"
#include "engine/check_service.h"

namespace usorn {

namespace {

// Set by the SIGINT handler; a lock-free atomic is safe to store there.
std::atomic<int> interruptRequests{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onInterrupt(int) {
    // A second Ctrl-C while a collector hangs ends the program at once.
    if (interruptRequests.fetch_add(1) > 0) {
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
}

// Prints each progress text as it arrives, with Unix line ends.
class ConsoleProgress : public IProgress {
public:
    void appendText(const std::string& text) override {
        std::string out;
        out.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
    }
    void finished() override {}
};

int runCheckCommand(bool quick, const std::string& out) {
    CCheckService engine;
    ConsoleProgress progress;
    engine.progress = &progress;
    engine.quickCheck = quick;

    interruptRequests.store(0);
    struct sigaction action {}, previous {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous);

    std::thread worker([&engine] { engine.runCheck(); });
    // The watcher: what the progress dialog's cancel button does.
    while (engine.done.load() == 0) {
        if (interruptRequests.load() > 0) engine.cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    worker.join();
    sigaction(SIGINT, &previous, nullptr);

    if (engine.cancelled.load() != 0) return 130;
    std::string path = out.empty() ? engine.proposedInspectionName() : out;
    InspectionStatus status = engine.saveInspection(path);
    if (status != InspectionStatus::Ok) {
        std::cerr << "usorn: " << path << ": " << inspectionStatusText(status) << std::endl;
        return 1;
    }
    std::cout << path << std::endl;
    return 0;
}

void showTable(const MetricTable& table, const std::string& title) {
    std::cout << "[" << title << "]\n";
    table.writeText(std::cout);
    std::cout << '\n';
    for (const auto& [key, record] : table.records)
        for (const auto& [id, sub] : record->subTables) showTable(*sub, title + " " + key + " " + id);
}

void showLogResult(const std::string& key, const LogResult& result) {
    std::printf("[log %s] entries %zu, groups %zu\n", key.c_str(), result.entries.size(), result.groups.size());
    std::printf("%8s %8s %8s  %-19s  %-19s  %s\n", "count", "average", "maximum", "first time", "last time", "key");
    for (const auto& [groupKey, group] : result.groups)
        std::printf("%8d %8d %8d  %-19s  %-19s  %s\n", group->count, group->average, group->maximum,
                    group->firstTime.c_str(), group->lastTime.c_str(), groupKey.c_str());
    std::printf("\n");
}

int runShowCommand(const std::string& path, const std::string& tableId) {
    CheckData data;
    LogResults logs;
    InspectionStatus status = readInspectionFile(path, data, logs);
    if (status != InspectionStatus::Ok) {
        std::cerr << "usorn: " << path << ": " << inspectionStatusText(status) << std::endl;
        return 1;
    }
    if (!tableId.empty()) {
        const MetricTable* table = data.findTable(tableId);
        if (!table) {
            std::cerr << "usorn: " << path << " holds no table \"" << tableId << "\"" << std::endl;
            return 1;
        }
        showTable(*table, tableId);
        return 0;
    }
    for (const auto& [id, table] : data.tables) showTable(*table, id);
    std::fflush(stdout);
    std::cout.flush();
    for (const auto& [key, result] : logs) showLogResult(key, *result);
    std::fflush(stdout);
    return 0;
}

}  // namespace

void registerCheckCommands(CLI::App& app, CliContext& context) {
    CLI::App* check = app.add_subcommand("check", "Run the full (or quick) check and save the inspection (.cis)");
    auto quick = std::make_shared<bool>(false);
    auto out = std::make_shared<std::string>();
    check->add_flag("--quick", *quick, "quick check: fewer samples, no event log, error logs or log directories");
    check->add_option("--out", *out, "inspection file to write (default: <computer>_<time>.cis here)");
    check->callback([&context, quick, out] { context.run = [quick, out] { return runCheckCommand(*quick, *out); }; });

    CLI::App* show = app.add_subcommand("show", "Print the tables and log results of an inspection file");
    auto file = std::make_shared<std::string>();
    auto table = std::make_shared<std::string>();
    show->add_option("FILE", *file, "inspection file (.cis)")->required();
    show->add_option("--table", *table, "print only the table with this metric id");
    show->callback([&context, file, table] { context.run = [file, table] { return runShowCommand(*file, *table); }; });
}

}  // namespace usorn
