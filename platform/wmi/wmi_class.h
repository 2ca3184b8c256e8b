#pragma once
// A management class as the layer serves it: its name, the properties every
// object of it carries, and the routine that reads its objects from the
// machine. Namespaces group classes; the catalogue lists the namespaces.
#include <functional>
#include <string>
#include <vector>

#include "platform/wmi/system_source.h"
#include "platform/wmi/wmi_object.h"
#include "platform/wmi/wql.h"

namespace usorn {

using WmiSink = std::function<void(WmiObject&&)>;

struct WmiClassDef {
    std::string name;
    std::vector<std::string> properties;
    // Hands every object of the class to the sink, in the class's order.
    std::function<void(const SystemSource&, const WmiSink&)> enumerate;
    // Optional instead of enumerate, for classes that can skip objects the
    // query cannot match (the query still filters every object handed over).
    std::function<void(const SystemSource&, const WqlQuery&, const WmiSink&)> enumerateFor;

    // An object of this class with every declared property set to null.
    WmiObject newObject() const;
    bool hasProperty(std::string_view property) const;
};

struct WmiNamespaceDef {
    std::string name;  // e.g. "ROOT\\CIMV2"; compared case-insensitively
    std::vector<WmiClassDef> classes;

    const WmiClassDef* findClass(std::string_view className) const;
};

using WmiCatalogue = std::vector<WmiNamespaceDef>;

// The namespaces and classes this platform answers from the machine.
const WmiCatalogue& builtinWmiCatalogue();

}  // namespace usorn
