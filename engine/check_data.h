#pragma once
// The inspection data set: one result table per metric id, each table a set
// of records keyed by text, each record a set of named text values. Every
// container owns what it holds; lookups return non-owning pointers and never
// insert.
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/field_type.h"

namespace usorn {

struct FieldDef;
struct MetricDef;
class MetricTable;

class MetricField {
public:
    MetricField() = default;
    explicit MetricField(const FieldDef& def);

    std::string name;
    FieldType type = FieldText;
    std::string value;
    std::string maxValue;
    std::string minValue;
    std::string unit;
    int32_t factor = 1;
    std::vector<std::string> samples;

    // Appends the text with leading blanks/tabs and trailing blanks, tabs,
    // CR and LF removed.
    void addSample(std::string_view text);
    void addSample(int32_t number);
    // Folds the samples into value (and maxValue/minValue for numbers).
    void finalize();
};

class MetricRecord {
public:
    std::string key;
    std::map<std::string, std::unique_ptr<MetricField>> fields;
    std::map<std::string, std::unique_ptr<MetricTable>> subTables;

    MetricField* findField(const std::string& name) const;
    // Value of the named field, or the empty text when missing.
    const std::string& valueOf(const std::string& name) const;
    void setField(std::unique_ptr<MetricField> field);
    void addSubTable(std::unique_ptr<MetricTable> table);
    void clearSubTables();
};

class MetricTable {
public:
    MetricTable() = default;  // empty, for the inspection-file reader
    explicit MetricTable(const MetricDef& def);

    std::string id;
    int16_t isCollect = 0;
    std::vector<std::string> fieldNames;
    std::map<std::string, std::unique_ptr<MetricRecord>> records;
    std::string createTime;

    // Key for a new collector-made row: "%04d" of the current record count.
    std::string nextKey() const;
    void addRecord(std::unique_ptr<MetricRecord> record);
    MetricRecord* findRecord(const std::string& key) const;
    MetricRecord* findRecordByField(const std::string& fieldName, std::string_view text) const;
    MetricRecord* findRowsRecord(const std::string& name) const;
    void finalizeAll();
    void writeText(std::ostream& out) const;
};

class CheckData {
public:
    std::map<std::string, std::unique_ptr<MetricTable>> tables;

    MetricTable* findTable(const std::string& id) const;
    // Value of a field of record "0" of a table; empty when anything is missing.
    std::string valueOf(const std::string& id, const std::string& fieldName) const;
    void putTable(std::unique_ptr<MetricTable> table);
    // Removes the table with that id and hands it to the caller (null if absent).
    std::unique_ptr<MetricTable> takeTable(const std::string& id);
    void clear();
};

// "%04d" of n: the record-key convention for collector-made rows.
std::string recordKey(size_t n);

// Local time now as "%d-%02d-%02d %02d:%02d:%02d".
std::string localTimeText();

}  // namespace usorn
