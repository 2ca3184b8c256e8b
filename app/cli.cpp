/*
 * Starts the command line. It extracts the carried tools, registers every subcommand with CLI11,
 * and checks the raw arguments for the service and restart modes before CLI11 parses them.
 * Otherwise the chosen subcommand's callback leaves its action in context.run, which is run for
 * the exit code. When no subcommand is given, the help is printed and the exit code is 0.
 */
#include "app/cli.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "app/cli_commands.h"
#include "app/service_modes.h"
#include "app/tool_extraction.h"

namespace usorn {

int runCli(int argc, char** argv) {
    extractCarriedTools();
    CLI::App app{"usorn: inspection tool for the servers of the emergency and critical-care information system"};
    // Accepts at most one subcommand, and also none.
    app.require_subcommand(0, 1);
    CliContext context;
    registerCliCommands(app, context);
    // The service and restart switches are not options in CLI11's sense.
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> subcommands;
    // Gives the names of all registered subcommands to runModeOf, so that it can tell the mode
    // switches apart from commands.
    for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) subcommands.push_back(sub->get_name());
    switch (runModeOf(arguments, subcommands)) {
        case RunMode::Service: return runServiceMode();
        case RunMode::Restart: return runRestartMode();
        case RunMode::Commands: break;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the parse error, or the help for --help, and returns the matching exit
        // code.
        return app.exit(e);
    }
    if (context.run) return context.run();
    std::cout << app.help();
    return 0;
}

}  // namespace usorn
