/*
 * Implements the lookups on classes and namespaces and builds the built-in catalogue. Property and
 * class names are compared case-insensitively by linear scan, and the first match wins.
 * builtinWmiCatalogue builds its namespaces once in a function-local static, calling each class
 * routine a single time. The returned reference stays valid for the rest of the program, which
 * lets WmiLocator keep it by reference.
 */
#include "platform/wmi/wmi_class.h"

#include "platform/wmi/classes/wmi_classes.h"

namespace usorn {

WmiObject WmiClassDef::newObject() const {
    WmiObject object(name);
    // Every declared property exists on the object from the start, as null, so queries see missing
    // values as nulls.
    for (const std::string& property : properties) object.put(property, WmiValue::null());
    return object;
}

bool WmiClassDef::hasProperty(std::string_view property) const {
    for (const std::string& known : properties)
        if (equalsIgnoreCase(known, property)) return true;
    return false;
}

const WmiClassDef* WmiNamespaceDef::findClass(std::string_view className) const {
    for (const WmiClassDef& def : classes)
        if (equalsIgnoreCase(def.name, className)) return &def;
    return nullptr;
}

const WmiCatalogue& builtinWmiCatalogue() {
    // ROOT\SecurityCenter2 is deliberately absent: this platform has no
    // security centre, so connecting it fails (as on server editions).
    static const WmiCatalogue catalogue = [] {
        // Initialized once, on the first call; C++ makes that initialization thread-safe.
        WmiCatalogue namespaces;
        namespaces.push_back({"ROOT\\CIMV2",
                              {computerSystemClass(), operatingSystemClass(), processorClass(), logicalDiskClass(),
                               diskDriveClass(), startupCommandClass(), systemDriverClass(), productClass(),
                               serviceClass(), ntLogEventClass()}});
        namespaces.push_back({"ROOT\\StandardCimv2", {netFirewallProfileClass()}});
        return namespaces;
    }();
    return catalogue;
}

}  // namespace usorn
