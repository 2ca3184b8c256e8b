#pragma once
#include "collectors/collector.h"

namespace usorn {

// The process-wide settings map (setting key to text). The settings file
// fills it; a quick check replaces it.
SettingsMap& processSettings();

}  // namespace usorn
