#pragma once
// Runs the "wmi" metric definitions: the definition's script is a WQL query
// against the management layer; every object it returns becomes a record and
// every field of the definition names a property of the object.
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "collectors/collector.h"
#include "platform/wmi/wmi_locator.h"

namespace usorn {

class WMICollector : public ICollector {
public:
    using LocatorFactory = std::function<std::unique_ptr<WmiLocator>()>;

    WMICollector();  // answers from the live machine
    explicit WMICollector(LocatorFactory factory);
    ~WMICollector() override;

    std::unique_ptr<MetricTable> collect(const MetricDef& def) override;
    // Creates the locator and connects the three namespaces; a namespace that
    // cannot be connected stays none. References still held are released
    // first. Fails only when there is no locator.
    bool prepare() override;
    bool release() override;
    // "days": the look-back of time-parameterised queries.
    void configure(const SettingsMap& settings) override;

    int32_t connected = 0;
    std::unique_ptr<WmiLocator> locator;
    std::unique_ptr<WmiServices> cimv2;            // "ROOT\CIMV2"
    std::unique_ptr<WmiServices> securityCenter2;  // "ROOT\SecurityCenter2"
    std::unique_ptr<WmiServices> standardCimv2;    // "ROOT\StandardCimv2"
    int32_t days = 0;

private:
    LocatorFactory factory_;
};

// The query a definition sends: with params, the script with its "%s" replaced
// by the quoted local time `days` days before now ("\"yyyymmddHHMMSS.000000-000\""
// with the local zone's offset in minutes, "-000" for UTC; 7 days when
// days <= 0; "%%" gives "%", anything else is kept as written); without
// params, the script unchanged.
std::string buildWmiQuery(const MetricDef& def, int32_t days, std::time_t now);

// The sample a property value gives, by its variant type; none for a null or
// a type that has no text form.
std::optional<std::string> wmiSampleText(const WmiValue& value);

}  // namespace usorn
