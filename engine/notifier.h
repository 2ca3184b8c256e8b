#pragma once
// What the engine must tell a person (a definition resource that does not
// load, ...). The desktop shows a message box, the command line writes to
// standard error, the service writes its log.
#include <string>

namespace usorn {

class INotifier {
public:
    virtual ~INotifier() = default;
    virtual void showMessage(const std::string& text) = 0;
};

// Writes each message as one line to standard error.
class StderrNotifier : public INotifier {
public:
    void showMessage(const std::string& text) override;
};

}  // namespace usorn
