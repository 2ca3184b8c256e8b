#pragma once
// The program's two unattended modes: the service ("/s") and the restart
// mode ("/r") that starts the service again.
#include <string>
#include <vector>

namespace usorn {

enum class RunMode { Commands, Service, Restart };

// The mode of a command line (arguments after the program name). The
// switches are looked for as substrings, "/s" before "/r", unless the first
// argument is one of the subcommands or an option: paths given to those
// must never start the service.
RunMode runModeOf(const std::vector<std::string>& arguments, const std::vector<std::string>& subcommands);

int runServiceMode();
int runRestartMode();

}  // namespace usorn
