// usorn check [--quick] [--out FILE], usorn show FILE.cis [--table ID]
#include <csignal>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

#include "app/cli_commands.h"
#include "app/console_run.h"
#include "collectors/collector_registry.h"
#include "engine/check_service.h"

namespace usorn {

namespace {

// Runs the check and show subcommands. check starts a full or quick check on a worker thread
// through runCancellable, then saves the inspection under --out or the engine's proposed name and
// prints that path. It exits with 130 when Ctrl-C cancelled the run and 1 when saving fails. show
// reads an inspection file and prints every table, each followed by the subtables of its records,
// then every log result; with --table it prints only that table. Registration binds the options to
// shared values, and each subcommand's callback leaves its action in the context to run after
// parsing.
int runCheckCommand(bool quick, const std::string& out, const std::string& conn) {
    CCheckService engine;
    ConsoleProgress progress;
    engine.progress = &progress;
    engine.quickCheck = quick;
    // Given straight to the database collector: a quick check replaces the
    // whole settings map, and the collector keeps a string it was given.
    if (!conn.empty())
        if (ICollector* sql = engine.collectors->find(KindSql)) sql->configure({{"CONNString", conn}});

    // Blocks until the engine reports done; Ctrl-C during the check sets engine.cancelled instead
    // of ending the process.
    runCancellable(engine, [&engine] { engine.runCheck(); });

    // 130 is the shell's code for a run ended by SIGINT, and nothing is saved after a cancel.
    if (engine.cancelled.load() != 0) return 130;
    // Without --out the file goes to the current directory under the name the engine proposes.
    std::string path = out.empty() ? engine.proposedInspectionName() : out;
    InspectionStatus status = engine.saveInspection(path);
    if (status != InspectionStatus::Ok) {
        std::cerr << "usorn: " << path << ": " << inspectionStatusText(status) << std::endl;
        return 1;
    }
    std::cout << path << std::endl;
    return 0;
}

// Recurses into every record's subtables, so one table can print many blocks. The title grows by
// the record key and the subtable id, e.g. "process", key "1234" and id "threads" give "[process
// 1234 threads]".
void showTable(const MetricTable& table, const std::string& title) {
    std::cout << "[" << title << "]\n";
    table.writeText(std::cout);
    std::cout << '\n';
    for (const auto& [key, record] : table.records)
        for (const auto& [id, sub] : record->subTables) showTable(*sub, title + " " + key + " " + id);
}

void showLogResult(const std::string& key, const LogResult& result) {
    // Prints one row per group. Counts and times come straight from the group, and the key is
    // placed last because it can be long.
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
    // An empty --table means print everything, so a table id cannot be empty.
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
    // Both streams are flushed between the iostream output of the tables and the printf output of
    // the logs so that the two parts appear in order.
    std::fflush(stdout);
    std::cout.flush();
    for (const auto& [key, result] : logs) showLogResult(key, *result);
    std::fflush(stdout);
    return 0;
}

}  // namespace

void registerCheckCommands(CLI::App& app, CliContext& context) {
    CLI::App* check = app.add_subcommand("check", "Run the full (or quick) check and save the inspection (.cis)");
    // The values are held in shared pointers because CLI11 writes them during parsing, after this
    // function has returned, and the callbacks read them later still.
    auto quick = std::make_shared<bool>(false);
    auto out = std::make_shared<std::string>();
    check->add_flag("--quick", *quick, "quick check: fewer samples, no event log, error logs or log directories");
    check->add_option("--out", *out, "inspection file to write (default: <computer>_<time>.cis here)");
    auto conn = std::make_shared<std::string>();
    check->add_option("--conn", *conn, "ODBC connection string of the database for this run");
    // CLI11 calls this only when "check" was given. It stores the action without running it, so
    // runCli runs it after parsing has finished.
    check->callback([&context, quick, out, conn] {
        context.run = [quick, out, conn] { return runCheckCommand(*quick, *out, *conn); };
    });

    CLI::App* show = app.add_subcommand("show", "Print the tables and log results of an inspection file");
    auto file = std::make_shared<std::string>();
    auto table = std::make_shared<std::string>();
    show->add_option("FILE", *file, "inspection file (.cis)")->required();
    show->add_option("--table", *table, "print only the table with this metric id");
    show->callback([&context, file, table] { context.run = [file, table] { return runShowCommand(*file, *table); }; });
}

}  // namespace usorn
