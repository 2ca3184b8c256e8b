#pragma once

namespace usorn {

// The command line of usorn: subcommands for headless use beside the
// program's own modes. Returns the process exit code.
int runCli(int argc, char** argv);

}  // namespace usorn
