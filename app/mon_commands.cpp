// usorn mon FILE
#include <iostream>
#include <string>

#include "app/cli_commands.h"
#include "monitor/mon_data.h"
#include "monitor/mon_summary.h"

namespace usorn {

namespace {

// Runs the mon subcommand. It loads one monitoring data file into CMonData and prints
// monitoringSummary of it to standard output. When loading fails, it prints a message and exits
// with 1.
int showMonitoringFile(const std::string& path) {
    CMonData data;
    if (!data.load(path)) {
        std::cerr << "usorn: cannot open monitoring data file \"" << path << "\"" << std::endl;
        return 1;
    }
    std::cout << monitoringSummary(data);
    return 0;
}

}  // namespace

void registerMonCommands(CLI::App& app, CliContext& context) {
    CLI::App* mon = app.add_subcommand("mon", "Show the samples of a monitoring data file (monData*.log)");
    auto path = std::make_shared<std::string>();
    mon->add_option("FILE", *path, "Monitoring data file")->required();
    // The path is shared because CLI11 fills it during parsing, after registration has returned.
    mon->callback([&context, path] { context.run = [path] { return showMonitoringFile(*path); }; });
}

}  // namespace usorn
