// The catalogue's "wmi" definitions against the classes this platform serves.
#include <gtest/gtest.h>

#include "collectors/wmi_collector.h"
#include "engine/metric_def.h"
#include "platform/resources.h"

using namespace usorn;

// Builds and parses the query of each wmi definition in the embedded catalogue, then checks each
// field against the properties of its class in the platform's built-in catalogue.
TEST(WmiCatalogueTest, EveryQueryParsesAndEveryFieldIsAPropertyOfItsClass) {
    auto text = findResource("MDF", 158);
    ASSERT_TRUE(text);
    MetricDefs defs;
    ASSERT_TRUE(loadMetricDefs(*text, defs));
    int checked = 0;
    for (const auto& [id, def] : defs) {
        if (def->kind != KindWmi) continue;
        std::string query = buildWmiQuery(*def, 7, std::time(nullptr));
        std::string error;
        auto parsed = parseWql(query, &error);
        ASSERT_TRUE(parsed) << id << ": " << error;
        const char* ns = def->subtype == "sec" ? "ROOT\\SecurityCenter2"
                         : def->subtype == "sec2" ? "ROOT\\StandardCimv2"
                                                  : "ROOT\\CIMV2";
        const WmiNamespaceDef* space = nullptr;
        for (const WmiNamespaceDef& candidate : builtinWmiCatalogue())
            if (candidate.name == ns) space = &candidate;
        // Definitions with the sec subtype must find no namespace here; they are skipped and not
        // counted.
        if (def->subtype == "sec") {
            EXPECT_EQ(space, nullptr) << id;  // no security centre on this platform
            continue;
        }
        ASSERT_NE(space, nullptr) << id;
        const WmiClassDef* cls = space->findClass(parsed->className);
        ASSERT_NE(cls, nullptr) << id;
        for (const auto& field : def->fields) EXPECT_TRUE(cls->hasProperty(field->name)) << id << "." << field->name;
        ++checked;
    }
    // The count of checked definitions is fixed, so adding or removing a checked wmi definition
    // means changing this number.
    EXPECT_EQ(checked, 11);
}
