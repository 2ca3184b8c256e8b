/*
 * Keeps an object's properties as an ordered list of name/value pairs matched by ASCII
 * case-insensitive name. put overwrites a matching entry in place, so the order and the first
 * spelling of the name stay, and new names go at the end. Lookups scan the list linearly.
 */
#include "platform/wmi/wmi_object.h"

#include <algorithm>

namespace usorn {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Only A to Z fold to lower case; every other byte must match exactly.
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

void WmiObject::put(std::string_view name, WmiValue value) {
    for (auto& [key, held] : properties_) {
        if (equalsIgnoreCase(key, name)) {
            held = std::move(value);
            return;
        }
    }
    properties_.emplace_back(std::string(name), std::move(value));
}

const WmiValue* WmiObject::get(std::string_view name) const {
    for (const auto& [key, held] : properties_)
        if (equalsIgnoreCase(key, name)) return &held;
    return nullptr;
}

void WmiObject::keepOnly(const std::vector<std::string>& names) {
    // An empty names list removes every property.
    std::erase_if(properties_, [&](const auto& property) {
        return std::none_of(names.begin(), names.end(),
                            [&](const std::string& name) { return equalsIgnoreCase(name, property.first); });
    });
}

}  // namespace usorn
