/*
 * Registers every subcommand group on the same app and context; the order of the calls is the
 * order of registration.
 */
#include "app/cli_commands.h"

namespace usorn {

void registerCliCommands(CLI::App& app, CliContext& context) {
    registerMetricCommands(app, context);
    registerProcessCommands(app, context);
    registerFileCommands(app, context);
    registerCheckCommands(app, context);
    registerLogCommands(app, context);
    registerReportCommands(app, context);
    registerMonCommands(app, context);
    registerServiceCommands(app, context);
}

}  // namespace usorn
