#pragma once
// Each subcommand registers itself here; the chosen one leaves its action in
// the context and runs after parsing.
#include <CLI/CLI.hpp>

#include <functional>

namespace usorn {

struct CliContext {
    std::function<int()> run;
};

void registerCliCommands(CLI::App& app, CliContext& context);

// Subcommand groups, one file each.
void registerMetricCommands(CLI::App& app, CliContext& context);
void registerProcessCommands(CLI::App& app, CliContext& context);
void registerFileCommands(CLI::App& app, CliContext& context);
void registerCheckCommands(CLI::App& app, CliContext& context);
void registerLogCommands(CLI::App& app, CliContext& context);
void registerReportCommands(CLI::App& app, CliContext& context);
void registerMonCommands(CLI::App& app, CliContext& context);
void registerServiceCommands(CLI::App& app, CliContext& context);

}  // namespace usorn
