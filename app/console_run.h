#pragma once
// Running an engine job from the command line: progress texts on standard
// output, Ctrl-C as the cancel button.
#include <cstdio>
#include <functional>
#include <string>

#include "engine/check_service.h"
#include "engine/progress.h"

namespace usorn {

// Prints each progress text as it arrives, with Unix line ends, to standard
// output or the stream given.
class ConsoleProgress : public IProgress {
public:
    explicit ConsoleProgress(std::FILE* stream = stdout) : stream_(stream) {}
    void appendText(const std::string& text) override;
    void finished() override {}

private:
    std::FILE* stream_;
};

// Runs job on a worker thread until the engine reports done. The first
// Ctrl-C cancels the run the way the progress dialog's cancel button does; a
// second one, while a collector hangs, ends the program.
void runCancellable(CCheckService& engine, const std::function<void()>& job);

}  // namespace usorn
