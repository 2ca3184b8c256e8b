/*
 * Keeps a single settings map per process, filled with the built-in values on first use.
 */
#include "engine/settings_map.h"

#include "engine/settings_file.h"

namespace usorn {

SettingsMap& processSettings() {
    static SettingsMap settings = builtInSettings();
    return settings;
}

}  // namespace usorn
