#pragma once
// Runs a command line and turns what it writes into records with one of four
// line parsers ("KeyValue", "KeyValue2", "Table", or the line parser).
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "collectors/collector.h"

namespace usorn {

class CmdCollector : public ICollector {
public:
    std::unique_ptr<MetricTable> collectFor(const MetricDef& def, const std::optional<std::string>& target) override;
    std::unique_ptr<MetricTable> collect(const MetricDef& def) override;

    // Runs the command line without an exit-code test and appends every
    // piece of output to out, each followed by a line end. False when the
    // command could not be started.
    static bool runCommand(const std::string& commandLine, std::ostream& out);
};

// The parsers, on output already cut into pieces (lines of at most 255 bytes).
void parseKeyValue(const MetricDef& def, const std::vector<std::string>& lines, MetricTable& table);
void parseKeyValue2(const MetricDef& def, const std::vector<std::string>& lines, MetricTable& table);
void parseTable(const MetricDef& def, const std::vector<std::string>& lines, MetricTable& table);
void parseLines(const MetricDef& def, const std::vector<std::string>& lines, MetricTable& table);
// Picks the parser by the definition's parser text and runs it.
void parseCommandOutput(const MetricDef& def, const std::vector<std::string>& lines, MetricTable& table);

// Cuts output text into pieces: CR LF becomes LF; a piece is one line with
// its LF, or the first 255 bytes of a longer line (the rest follows).
std::vector<std::string> splitOutputPieces(std::string_view output);

}  // namespace usorn
