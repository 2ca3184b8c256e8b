#pragma once
// Picks error records out of the hospital application's own logs. The
// layout of each file is decided from its first lines: the pipe layout
// (one record per line, "|"-separated, with continuation lines), the block
// layout (labelled multi-line blocks ended by a separator line) or, for any
// other text, the keyword layout (every line that mentions an error).
#include <string_view>

#include "logs/log_analyzer.h"

namespace usorn {

enum class AppLogLayout { Pipe, Block, Keyword };

class Log4jLogAnalyzer : public ILogAnalyzer {
public:
    // True when the file could be opened, whether or not it held errors.
    bool analyze(LogResult& result, const std::string& path) override;
};

// The separator line that ends a block of the block layout.
extern const std::string_view kBlockSeparator;

// True when the line's first "|" is at byte 24, after a 24-byte timestamp.
bool hasPipeAt24(std::string_view line);

}  // namespace usorn
