#pragma once
#include "collectors/collector.h"

namespace usorn {

// The process-wide settings map (setting key to text). The settings file
// fills it; a quick check replaces it. It starts with the built-in values
// (count 10, interval 500, days 2, logdays 2).
SettingsMap& processSettings();

}  // namespace usorn
