#include "engine/settings_map.h"

namespace usorn {

SettingsMap& processSettings() {
    static SettingsMap settings;
    return settings;
}

}  // namespace usorn
