#pragma once
// The interface every collector implements: configured with the settings,
// prepared, asked to turn a definition into a finished table, released.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/check_data.h"
#include "engine/metric_def.h"

namespace usorn {

// The process-wide settings: setting key to text.
using SettingsMap = std::map<std::string, std::string>;

class ICollector {
public:
    virtual ~ICollector() = default;

    // Runs the definition for one target (a process id, ...). Base: none.
    virtual std::unique_ptr<MetricTable> collectFor(const MetricDef& def, const std::optional<std::string>& target);
    virtual std::unique_ptr<MetricTable> collect(const MetricDef& def) = 0;
    // Base: marks the collector ready and succeeds.
    virtual bool prepare();
    virtual bool release();
    virtual int32_t isReady();
    virtual void configure(const SettingsMap& settings);

protected:
    int32_t ready = 0;
};

// Reads a setting as a signed decimal number from its start: leading white
// space allowed, stops at the first non-digit, no digits gives 0.
int32_t settingNumber(const std::string& text);

// The setting's number, or nothing when the key is absent.
std::optional<int32_t> settingNumber(const SettingsMap& settings, const std::string& key);

}  // namespace usorn
