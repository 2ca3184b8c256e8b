/*
 * Holds inspection data in three levels: fields, records and tables, with CheckData keeping one
 * table per metric id. A field first collects trimmed text samples, and finalize then folds them
 * into value; numeric types also get a mean and a max and min. Records hold fields by name, and
 * tables hold records by key. A table with isCollect 0 keeps a single record under key "0", which
 * is how both its insertions and its lookups work. It also holds the helpers that format record
 * keys and the local time.
 */
#include "engine/check_data.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "engine/metric_def.h"
#include "engine/text_codec.h"

namespace usorn {

namespace {

// Leading trimming removes only spaces and tabs; trailing trimming also removes CR and LF.
bool isLeadBlank(char c) { return c == ' ' || c == '\t'; }
bool isTrailBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// For example, " \t42\r\n" becomes "42".
std::string_view trimSample(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && isLeadBlank(s[b])) ++b;
    size_t e = s.size();
    while (e > b && isTrailBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// A sample as a number: empty is 0; otherwise the longest decimal prefix
// (a sample that is no number at all contributes 0).
double sampleNumber(const std::string& s) {
    if (s.empty()) return 0.0;
    // strtod reads the longest numeric prefix: "12.5MB" gives 12.5, "abc" gives 0, and an infinite
    // or NaN result is replaced by 0.
    double x = std::strtod(s.c_str(), nullptr);
    return std::isfinite(x) ? x : 0.0;
}

// Truncation toward zero into a 32-bit integer, saturating instead of
// wrapping for values outside its range.
int32_t truncateToInt32(double x) {
    if (std::isnan(x)) return 0;
    // For example, 3e9 gives 2147483647 rather than a wrapped value.
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(x);
}

std::string formatNumber(FieldType type, double x) {
    char buf[64];
    // Percent fields keep two decimals; the other numeric type truncates toward zero, so 12.7
    // prints "12" and -3.9 prints "-3".
    if (type == FieldPercent)
        std::snprintf(buf, sizeof buf, "%.2lf", x);
    else
        std::snprintf(buf, sizeof buf, "%d", truncateToInt32(x));
    return buf;
}

// Columns are counted as the legacy code page counts them (a CJK character
// is two wide), which is also how a terminal shows them.
void writePadded(std::ostream& out, const std::string& text, size_t width) { out << gbPadRight(text, width); }

}  // namespace

std::string recordKey(size_t n) {
    char buf[32];
    // 7 gives "0007"; numbers of five digits or more are printed in full, not cut.
    std::snprintf(buf, sizeof buf, "%04zu", n);
    return buf;
}

std::string localTimeText() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[64];
    // Month, day and time parts are zero-padded to two digits; the year is not padded.
    std::snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// ---------------------------------------------------------------- MetricField

MetricField::MetricField(const FieldDef& def)
    : name(def.name), type(def.type), unit(def.unit), factor(def.factor == 0 ? 1 : def.factor) {}

// Samples are copied, so text may be a view of a temporary buffer.
void MetricField::addSample(std::string_view text) { samples.emplace_back(trimSample(text)); }

void MetricField::addSample(int32_t number) { samples.push_back(std::to_string(number)); }

void MetricField::finalize() {
    // Samples are cleared at the end of every fold, so a second finalize finds none and erases the
    // value it set; maxValue and minValue are left as they were.
    if (samples.empty()) {
        value.clear();
        return;
    }
    // Any other type keeps only its first sample and discards the rest.
    if (type != FieldNumber && type != FieldPercent) {
        value = samples.front();
        samples.clear();
        return;
    }
    // For samples "10", "20", "30" with factor 1, the sum is 60, so value is 20, maxValue 30 and
    // minValue 10.
    double sum = 0.0, maxX = 0.0, minX = 9999999.0;
    for (const std::string& s : samples) {
        // The division is in floating point, so factor 1024 turns a sample of 1536 into 1.5 before
        // the result is formatted.
        double x = sampleNumber(s) / factor;
        sum += x;
        if (x > maxX) maxX = x;
        if (x < minX || minX == -1.0) minX = x;
    }
    // samples is non-empty here, so the division cannot be by zero.
    double mean = sum / static_cast<double>(samples.size());
    value = formatNumber(type, mean);
    maxValue = formatNumber(type, maxX);
    minValue = formatNumber(type, minX);
    samples.clear();
}

// --------------------------------------------------------------- MetricRecord

MetricField* MetricRecord::findField(const std::string& name) const {
    auto it = fields.find(name);
    return it == fields.end() ? nullptr : it->second.get();
}

const std::string& MetricRecord::valueOf(const std::string& name) const {
    // A static empty string keeps the returned reference valid after the call.
    static const std::string empty;
    const MetricField* f = findField(name);
    return f ? f->value : empty;
}

void MetricRecord::setField(std::unique_ptr<MetricField> field) {
    // The name is copied before the move. A field with the same name replaces the old one, which
    // is then destroyed.
    std::string name = field->name;
    fields[name] = std::move(field);
}

void MetricRecord::addSubTable(std::unique_ptr<MetricTable> table) {
    // Same pattern as setField: a sub-table with an existing id replaces the old one.
    std::string id = table->id;
    subTables[id] = std::move(table);
}

void MetricRecord::clearSubTables() { subTables.clear(); }

// ---------------------------------------------------------------- MetricTable

MetricTable::MetricTable(const MetricDef& def) : id(def.id), isCollect(def.isCollect), createTime(localTimeText()) {
    // Field names keep the definition's order, and writeText uses that order for its columns.
    fieldNames.reserve(def.fields.size());
    for (const auto& f : def.fields) fieldNames.push_back(f->name);
}

// On an empty table this is "0000"; keys are unique only while records are never removed.
std::string MetricTable::nextKey() const { return recordKey(records.size()); }

void MetricTable::addRecord(std::unique_ptr<MetricRecord> record) {
    // A table with isCollect 0 ignores the record's own key, so each added record replaces the
    // previous one under "0".
    std::string key = isCollect != 0 ? record->key : std::string("0");
    records[key] = std::move(record);
}

MetricRecord* MetricTable::findRecord(const std::string& key) const {
    // Lookups use the same mapping, so any key finds record "0" in such a table.
    auto it = records.find(isCollect != 0 ? key : std::string("0"));
    return it == records.end() ? nullptr : it->second.get();
}

MetricRecord* MetricTable::findRecordByField(const std::string& fieldName, std::string_view text) const {
    if (isCollect == 0) return findRecord("0");
    // Records are scanned in key order, and the first whose field text matches exactly is
    // returned.
    for (const auto& [key, record] : records) {
        if (record->valueOf(fieldName) == text) return record.get();
    }
    return nullptr;
}

MetricRecord* MetricTable::findRowsRecord(const std::string& name) const {
    if (isCollect == 0) return findRecord("0");
    for (const auto& [key, record] : records) {
        // Matches the row whose "name" equals the argument and whose "Type" is exactly "ROWS".
        if (record->valueOf("name") == name && record->valueOf("Type") == "ROWS") return record.get();
    }
    return nullptr;
}

void MetricTable::finalizeAll() {
    for (auto& [key, record] : records)
        for (auto& [name, field] : record->fields) field->finalize();
}

void MetricTable::writeText(std::ostream& out) const {
    // Multi-record tables print as a comma-separated grid: an ID column padded to 6 and the other
    // columns padded to 12. A "Message" column is always left out.
    if (isCollect != 0) {
        writePadded(out, "ID", 6);
        for (const std::string& name : fieldNames) {
            if (name == "Message") continue;
            out << ',';
            writePadded(out, name, 12);
        }
        out << '\n';
        for (const auto& [key, record] : records) {
            writePadded(out, key, 6);
            for (const std::string& name : fieldNames) {
                if (name == "Message") continue;
                out << ',';
                writePadded(out, record->valueOf(name), 12);
            }
            out << '\n';
        }
        return;
    }
    // A single-record table prints one "name:\tvalue" line per field; if the record is missing,
    // every value is empty.
    const MetricRecord* record = findRecord("0");
    for (const std::string& name : fieldNames) {
        out << name << ":\t" << (record ? record->valueOf(name) : std::string()) << '\n';
    }
}

// ------------------------------------------------------------------ CheckData

MetricTable* CheckData::findTable(const std::string& id) const {
    auto it = tables.find(id);
    return it == tables.end() ? nullptr : it->second.get();
}

std::string CheckData::valueOf(const std::string& id, const std::string& fieldName) const {
    const MetricTable* table = findTable(id);
    if (!table) return {};
    // Reads key "0" directly, whatever the table's isCollect value.
    auto it = table->records.find("0");
    if (it == table->records.end()) return {};
    return it->second->valueOf(fieldName);
}

void CheckData::putTable(std::unique_ptr<MetricTable> table) {
    std::string id = table->id;
    // A table with an existing id replaces the old one.
    tables[id] = std::move(table);
}

std::unique_ptr<MetricTable> CheckData::takeTable(const std::string& id) {
    auto it = tables.find(id);
    if (it == tables.end()) return nullptr;
    // The pointer is moved out before erase, so erasing the map entry does not destroy the table.
    std::unique_ptr<MetricTable> table = std::move(it->second);
    tables.erase(it);
    return table;
}

void CheckData::clear() { tables.clear(); }

}  // namespace usorn
