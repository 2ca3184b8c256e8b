#pragma once
// Starting a program with its standard output and standard error captured
// through one pipe, without a shell.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace usorn {

struct CapturedRun {
    int exitCode = -1;   // exit status, or 128 + signal number
    std::string output;  // standard output and standard error as written
};

// Splits a command line into arguments: blanks separate them, double quotes
// group (a quote inside is written \"), single quotes group literally, a
// backslash escapes the next character outside single quotes.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// Where the named program is found: a name holding a "/" is taken as it
// stands; otherwise the program's directory, then each PATH entry. The
// current directory is not searched. Empty when not found.
std::string findExecutable(const std::string& name);

// Runs the command line and reads its output while it runs, until it ends.
// None when the line is empty or the program cannot be started.
std::optional<CapturedRun> runCaptured(std::string_view commandLine);
std::optional<CapturedRun> runCaptured(const std::vector<std::string>& argv);

}  // namespace usorn
