#pragma once
// Support for the tests of the carried tools: a private program directory
// holding the extracted tools, the command metric definitions that run them,
// and small readers of the tables they give.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/check_data.h"
#include "engine/metric_def.h"

namespace usorn::test {

// A fresh directory made the program directory (USORN_HOME) with every
// carried tool written into it; made once per test program.
const std::string& toolHome();

// The definitions "systeminfo", "netstat", "fltmc", "Handles",
// "procHandles" and "procDump" as the catalogue declares them.
const MetricDefs& toolMetricDefs();

// Runs one of those definitions through the command collector.
std::unique_ptr<MetricTable> collectToolMetric(const std::string& id,
                                               const std::optional<std::string>& target = std::nullopt);

// The rows of a table as field name -> value maps, in key order.
std::vector<std::map<std::string, std::string>> rowsOf(const MetricTable& table);

// Runs a program with arguments; exit code and combined output.
struct ProgramRun {
    int exitCode = -1;
    std::string output;
};
ProgramRun runProgram(const std::vector<std::string>& argv);

}  // namespace usorn::test
