// usorn service install|remove|start|stop|status
#include <iostream>
#include <memory>
#include <string>

#include "app/cli_commands.h"
#include "platform/service_control.h"

namespace usorn {

namespace {

// Runs the service subcommand. Each action calls the matching SystemdServiceControl method. report
// echoes the command's output, adding a final newline when it is missing, and turns failure into a
// message and exit 1. status prints whether the service is installed and running and always exits
// with 0.
int report(const ServiceCommandResult& result, const char* what) {
    // back() is read only after checking that the output is not empty.
    if (!result.output.empty()) std::cout << result.output << (result.output.back() == '\n' ? "" : "\n");
    if (!result.ok) {
        std::cerr << "usorn: service " << what << " failed" << std::endl;
        return 1;
    }
    return 0;
}

int serviceCommand(const std::string& action) {
    SystemdServiceControl control;
    // Install is given the path of the running executable.
    if (action == "install") return report(control.install(currentExecutablePath()), "install");
    if (action == "remove") return report(control.remove(), "remove");
    if (action == "start") return report(control.start(), "start");
    if (action == "stop") return report(control.stop(), "stop");
    // IsMember allows only five actions, so only "status" reaches this point.
    ServiceQuery state = control.query();
    if (!state.installed)
        std::cout << "not installed" << std::endl;
    else
        std::cout << (state.running ? "installed, running" : "installed, not running") << std::endl;
    return 0;
}

}  // namespace

void registerServiceCommands(CLI::App& app, CliContext& context) {
    CLI::App* service = app.add_subcommand("service", "Install, remove, start, stop or query the monitoring service");
    auto action = std::make_shared<std::string>();
    service->add_option("ACTION", *action, "install, remove, start, stop or status")
        ->required()
        ->check(CLI::IsMember({"install", "remove", "start", "stop", "status"}));
    service->callback([&context, action] { context.run = [action] { return serviceCommand(*action); }; });
}

}  // namespace usorn
