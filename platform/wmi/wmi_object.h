#pragma once
// One object of a management class: its class name and its named properties
// in declaration order. Property names compare case-insensitively, as the
// query language does.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/wmi/wmi_value.h"

namespace usorn {

class WmiObject {
public:
    WmiObject() = default;
    explicit WmiObject(std::string className) : className_(std::move(className)) {}

    const std::string& className() const { return className_; }
    // Sets a property, replacing a value already held under that name.
    void put(std::string_view name, WmiValue value);
    // The property, or null when the object has no property of that name.
    const WmiValue* get(std::string_view name) const;
    const std::vector<std::pair<std::string, WmiValue>>& properties() const { return properties_; }
    // Drops every property whose name is not listed (a query's select list).
    void keepOnly(const std::vector<std::string>& names);

private:
    std::string className_;
    std::vector<std::pair<std::string, WmiValue>> properties_;
};

// ASCII case-insensitive equality, the rule for class and property names.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace usorn
