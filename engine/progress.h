#pragma once
// How a run reports its progress. The engine never touches a window: the
// desktop hands each text over to its own thread, the command line prints
// it, the service writes it to its log.
#include <string>

namespace usorn {

class IProgress {
public:
    virtual ~IProgress() = default;
    // Appends one text to the progress log. Synchronous: when it returns the
    // text has been taken and the caller may reuse its buffer.
    virtual void appendText(const std::string& text) = 0;
    // The run is over; whoever waits may offer to close.
    virtual void finished() = 0;
};

}  // namespace usorn
