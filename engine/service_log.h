#pragma once
// The service log "veySornSVC.log" in the program directory: one entry per
// text, "<local time> <text>\r\n", the file opened for appending and closed
// again for every entry.
#include <string>

#include "engine/progress.h"

namespace usorn {

// Path of the service log in the program directory.
std::string serviceLogPath();

// Appends one entry; false when the file cannot be opened or written.
bool appendServiceLog(const std::string& text);
bool appendServiceLog(const std::string& path, const std::string& text);

// Progress that goes to the service log, one entry per text.
class ServiceLogProgress : public IProgress {
public:
    ServiceLogProgress() = default;
    explicit ServiceLogProgress(std::string path) : path_(std::move(path)) {}
    void appendText(const std::string& text) override;
    void finished() override {}

private:
    std::string path_;  // empty: serviceLogPath() at each entry
};

}  // namespace usorn
