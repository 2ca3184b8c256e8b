#pragma once
// Call stacks of the threads of another process, symbolised from the
// symbol tables and debug information of its modules. The symbol tables are
// loaded once per walker, not once per thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace usorn {

struct StackFrame {
    uint64_t pc = 0;
    bool hasSymbol = false;
    std::string symbol;
    uint64_t displacement = 0;  // pc minus the symbol's start
    std::string sourceFile;     // empty without line information
    int sourceLine = 0;
};

class StackWalker {
public:
    explicit StackWalker(int pid);
    ~StackWalker();
    StackWalker(const StackWalker&) = delete;
    StackWalker& operator=(const StackWalker&) = delete;

    bool usable() const;
    // The frames of a thread that the caller has stopped (ThreadStop),
    // innermost first. Empty when the stack cannot be walked.
    std::vector<StackFrame> walk(int tid);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace usorn
