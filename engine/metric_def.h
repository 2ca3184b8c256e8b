#pragma once
// Parsed metric definitions: what an inspection collects, declared in the
// "MDF" XML resources and executed by the collector of the metric's kind.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/field_type.h"

namespace usorn {

// Collector kind codes; any type text other than the listed ones is Cmd.
enum MetricKind : int32_t {
    KindWmi = 0,
    KindPdh = 1,
    KindSql = 2,
    KindCmd = 3,
    KindPs = 4,
    KindSchd = 5,
    KindPath = 6,
    KindProc = 7,
};

MetricKind metricKindFromType(std::string_view type);  // case-sensitive

struct ParamDef {
    std::string type;          // e.g. "systemTime"
    std::string format;        // e.g. "EventTime"
    std::string defaultValue;  // e.g. "7"
};

struct FieldDef {
    std::string name;
    FieldType type = FieldText;
    std::string unit;
    int32_t factor = 1;  // kept as written; 0 becomes 1 only in MetricField
    std::string script;  // key text, counter path, ...
};

struct MetricDef {
    std::string id;
    MetricKind kind = KindCmd;
    std::string subtype;
    std::string desc;
    std::string script;
    std::string parser;
    int16_t skip = 0;
    uint8_t exitCodeChecked = 1;
    int16_t isCollect = 1;
    int16_t idnum = 0;
    std::vector<std::unique_ptr<ParamDef>> params;
    std::vector<std::unique_ptr<FieldDef>> fields;

    // The name progress texts show: desc, or the id when desc is empty.
    const std::string& displayName() const { return desc.empty() ? id : desc; }
};

using MetricDefs = std::map<std::string, std::unique_ptr<MetricDef>>;

// Parses one definition text into defs (later definitions replace earlier
// ones with the same id). Diagnostics go to standard error. Returns false on
// an XML error or a field without a name; definitions stored so far stay.
bool loadMetricDefs(std::string_view xmlText, MetricDefs& defs);

// The definition with that id, or null.
const MetricDef* findMetricDef(const MetricDefs& defs, const std::string& id);

}  // namespace usorn
