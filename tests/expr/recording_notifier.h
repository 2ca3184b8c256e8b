#pragma once
#include <string>
#include <vector>

#include "engine/notifier.h"

namespace usorn::test {

// Keeps every message instead of showing it.
class RecordingNotifier : public INotifier {
public:
    std::vector<std::string> messages;
    void showMessage(const std::string& text) override { messages.push_back(text); }
};

}  // namespace usorn::test
