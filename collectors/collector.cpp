/*
 * Gives the collector interface its default behaviour and reads numeric settings. The base
 * collectFor returns null, so a collector that does not override it yields no table for any
 * target. prepare sets the ready flag that isReady reports. settingNumber reads a setting
 * leniently and saturates at the int32 range.
 */
#include "collectors/collector.h"

#include <cctype>
#include <climits>

namespace usorn {

std::unique_ptr<MetricTable> ICollector::collectFor(const MetricDef&, const std::optional<std::string>&) {
    return nullptr;
}

bool ICollector::prepare() {
    ready = 1;
    return true;
}

bool ICollector::release() { return true; }

int32_t ICollector::isReady() { return ready; }

void ICollector::configure(const SettingsMap&) {}

// Examples: "  -12abc" gives -12, "99999999999" gives INT_MAX, "-99999999999" gives INT_MIN, and
// "" or "x" give 0.
int32_t settingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long n = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        n = n * 10 + (text[i] - '0');
        // Clamping to INT_MAX+1 keeps n bounded however many digits follow. Negated, it lands
        // exactly on INT_MIN.
        if (n > INT_MAX) n = static_cast<long long>(INT_MAX) + 1;  // saturate
    }
    if (negative) n = -n;
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return static_cast<int32_t>(n);
}

// A key present with empty or non-numeric text gives 0, not nothing.
std::optional<int32_t> settingNumber(const SettingsMap& settings, const std::string& key) {
    auto it = settings.find(key);
    if (it == settings.end()) return std::nullopt;
    return settingNumber(it->second);
}

}  // namespace usorn
