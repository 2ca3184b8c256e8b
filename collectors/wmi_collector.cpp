#include "collectors/wmi_collector.h"

#include <cstdio>
#include <iostream>

namespace usorn {

WMICollector::WMICollector() : WMICollector([] { return std::make_unique<WmiLocator>(); }) {}

WMICollector::WMICollector(LocatorFactory factory) : factory_(std::move(factory)) {}

WMICollector::~WMICollector() { release(); }

void WMICollector::configure(const SettingsMap& settings) {
    if (auto value = settingNumber(settings, "days")) days = *value;
}

bool WMICollector::prepare() {
    // Prepare runs before every check and every monitoring step; drop the
    // connections of the previous one instead of piling them up.
    release();
    locator = factory_ ? factory_() : nullptr;
    if (!locator) return false;
    cimv2 = locator->connectServer("ROOT\\CIMV2");
    securityCenter2 = locator->connectServer("ROOT\\SecurityCenter2");
    standardCimv2 = locator->connectServer("ROOT\\StandardCimv2");
    connected = 1;
    return true;
}

bool WMICollector::release() {
    cimv2.reset();
    securityCenter2.reset();
    standardCimv2.reset();
    locator.reset();
    connected = 0;
    return true;
}

std::string buildWmiQuery(const MetricDef& def, int32_t days, std::time_t now) {
    if (def.params.empty()) return def.script;
    std::time_t since = now - static_cast<std::time_t>(days > 0 ? days : 7) * 86400;
    std::tm tm{};
    localtime_r(&since, &tm);
    // The offset part states the zone of the local clock time before it, so
    // that the look-back covers exactly n days wherever the machine is; on a
    // machine that keeps UTC it reads "-000".
    long offset = tm.tm_gmtoff / 60;
    char quoted[64];
    std::snprintf(quoted, sizeof quoted, "\"%d%02d%02d%02d%02d%02d.000000%c%03ld\"", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, offset > 0 ? '+' : '-',
                  (offset < 0 ? -offset : offset) % 1000);
    // The script is a format with the time as its one argument; only "%s"
    // and "%%" are expanded, so no other conversion can read a missing argument.
    std::string query;
    bool used = false;
    const std::string& script = def.script;
    for (size_t i = 0; i < script.size(); ++i) {
        if (script[i] == '%' && i + 1 < script.size() && script[i + 1] == '%') {
            query += '%';
            ++i;
        } else if (script[i] == '%' && i + 1 < script.size() && script[i + 1] == 's' && !used) {
            query += quoted;
            used = true;
            ++i;
        } else {
            query += script[i];
        }
    }
    return query;
}

std::optional<std::string> wmiSampleText(const WmiValue& value) {
    switch (value.type()) {
        case WmiValue::Type::Int32: return std::to_string(value.asInt32());
        case WmiValue::Type::String: return value.text();
        case WmiValue::Type::Bool: return std::string(value.asBool() ? "true" : "false");
        case WmiValue::Type::UInt8: return std::to_string(value.asUInt8());
        case WmiValue::Type::StringArray: {
            std::string joined;
            const auto& items = value.items();
            for (size_t i = 0; i < items.size(); ++i) {
                if (i > 0) joined += "\r\n";
                if (items[i]) joined += *items[i];
            }
            return joined;
        }
        case WmiValue::Type::Null: return std::nullopt;
    }
    return std::nullopt;
}

std::unique_ptr<MetricTable> WMICollector::collect(const MetricDef& def) {
    std::string query = buildWmiQuery(def, days, std::time(nullptr));
    WmiServices* services = def.subtype == "sec"    ? securityCenter2.get()
                            : def.subtype == "sec2" ? standardCimv2.get()
                                                    : cimv2.get();
    if (!services) return nullptr;
    std::unique_ptr<WmiEnumerator> enumerator = services->execQuery("WQL", query);
    if (!enumerator) return nullptr;
    std::unique_ptr<MetricTable> table;
    for (size_t number = 1;; ++number) {
        WmiObject object;
        WmiEnumerator::Status status = enumerator->next(object);
        if (status != WmiEnumerator::Status::Ok) {
            // No object at all counts as a failure, whether the query was
            // rejected or simply matched nothing.
            if (number == 1) {
                std::cerr << query << " fail." << std::endl;
                if (status == WmiEnumerator::Status::Failed && !enumerator->errorDescription().empty())
                    std::cout << enumerator->errorDescription() << std::endl;
            }
            break;
        }
        if (!table) table = std::make_unique<MetricTable>(def);
        auto owned = std::make_unique<MetricRecord>();
        MetricRecord* record = owned.get();
        record->key = recordKey(number);
        table->addRecord(std::move(owned));
        for (const auto& fieldDef : def.fields) {
            const WmiValue* value = object.get(fieldDef->name);
            if (!value) continue;  // the property cannot be read: no field
            MetricField* field = record->findField(fieldDef->name);
            if (!field) {
                auto created = std::make_unique<MetricField>(*fieldDef);
                field = created.get();
                record->setField(std::move(created));
            }
            if (value->type() == WmiValue::Type::Int32) {
                field->addSample(value->asInt32());
            } else if (auto sample = wmiSampleText(*value)) {
                field->addSample(std::string_view(*sample));
            }
        }
    }
    if (!table) return nullptr;
    table->finalizeAll();
    return table;
}

}  // namespace usorn
