#include "app/cli.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "app/cli_commands.h"
#include "app/tool_extraction.h"

namespace usorn {

int runCli(int argc, char** argv) {
    extractCarriedTools();
    CLI::App app{"usorn: inspection tool for the servers of the emergency and critical-care information system"};
    app.require_subcommand(0, 1);
    CliContext context;
    registerCliCommands(app, context);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    if (context.run) return context.run();
    std::cout << app.help();
    return 0;
}

}  // namespace usorn
