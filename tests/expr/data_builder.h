#pragma once
// Small inspection data sets for the expression, table and report tests.
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "engine/check_data.h"

namespace usorn::test {

using Fields = std::initializer_list<std::pair<const char*, const char*>>;

class DataBuilder {
public:
    CheckData data;

    // A multi-row table (created empty if new).
    MetricTable& table(const std::string& id, bool multi = true) {
        MetricTable* t = data.findTable(id);
        if (!t) {
            auto made = std::make_unique<MetricTable>();
            made->id = id;
            made->isCollect = multi ? 1 : 0;
            t = made.get();
            data.putTable(std::move(made));
        }
        return *t;
    }

    // Appends a record with text fields under the next "%04d" key, or the
    // given key.
    MetricRecord& add(const std::string& id, Fields fields, std::string key = {}) {
        MetricTable& t = table(id);
        auto record = std::make_unique<MetricRecord>();
        record->key = key.empty() ? t.nextKey() : key;
        for (const auto& [name, value] : fields) setText(*record, name, value);
        MetricRecord& ref = *record;
        t.addRecord(std::move(record));
        return ref;
    }

    // A single-row table: record "0".
    MetricRecord& single(const std::string& id, Fields fields) {
        table(id, false);
        return add(id, fields, "0");
    }

    static void setText(MetricRecord& record, const std::string& name, const std::string& value,
                        FieldType type = FieldText) {
        auto field = std::make_unique<MetricField>();
        field->name = name;
        field->value = value;
        field->type = type;
        record.setField(std::move(field));
    }
};

}  // namespace usorn::test
