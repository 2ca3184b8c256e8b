// Evaluation of a compiled cell in record context (one record of a table)
// and in table context (no current record).
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "expr/cell_def.h"
#include "expr/join_index.h"
#include "expr/number_text.h"

namespace usorn {

namespace {

// "k=v" split at the first "=".
std::pair<std::string, std::string> splitCondition(const std::string& text) {
    // Without "=" the whole text is the field and the value is empty; joinCountOf tests for "="
    // separately.
    const size_t eq = text.find('=');
    if (eq == std::string::npos) return {text, {}};
    return {text.substr(0, eq), text.substr(eq + 1)};
}

// "k=v" split at every "=" with empty pieces dropped: the first two pieces.
std::pair<std::string, std::string> splitCase(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // Running while start equals size picks up the final piece; after a trailing "=" start passes
    // size and the loop ends.
    while (start <= text.size()) {
        size_t eq = text.find('=', start);
        if (eq == std::string::npos) eq = text.size();
        if (eq > start) pieces.push_back(text.substr(start, eq - start));
        start = eq + 1;
    }
    // Pads missing pieces with empty text and drops any beyond two: "a==b" gives ("a", "b"),
    // "a=b=c" gives ("a", "b").
    pieces.resize(2);
    return {pieces[0], pieces[1]};
}

std::string countText(size_t count) { return std::to_string(count); }

bool matchesCondition(const MetricRecord& record, bool hasCondition, const std::string& field,
                      const std::string& text) {
    // With no condition every record matches.
    return !hasCondition || record.valueOf(field) == text;
}

// Records of the table for the database named by the record's "name" that
// meet the condition "k=v" (no "=": every record of the database).
size_t joinCountOf(const MetricTable& table, const MetricRecord& record, const std::string& condition,
                   JoinIndex* index) {
    const std::string& database = record.valueOf("name");
    // The database is the current record's "name"; an empty name counts nothing.
    if (database.empty()) return 0;
    const bool hasCondition = condition.find('=') != std::string::npos;
    const auto [field, text] = splitCondition(condition);
    size_t count = 0;
    if (index) {
        // The index already narrows to records whose DBName is the database, so only the condition
        // remains to test.
        for (const MetricRecord* other : index->recordsWith(table, "DBName", database))
            if (matchesCondition(*other, hasCondition, field, text)) ++count;
        return count;
    }
    for (const auto& [key, other] : table.records) {
        if (other->valueOf("DBName") == database && matchesCondition(*other, hasCondition, field, text)) ++count;
    }
    return count;
}

// Records of the table whose "PID" is the (non-empty) process id.
size_t joinCount2Of(const MetricTable& table, const std::string& pid, JoinIndex* index) {
    if (pid.empty()) return 0;
    // Through the index the count is the size of the matching list.
    if (index) return index->recordsWith(table, "PID", pid).size();
    size_t count = 0;
    for (const auto& [key, other] : table.records) {
        if (other->valueOf("PID") == pid) ++count;
    }
    return count;
}

// findRecordByField, through the index when there is one.
const MetricRecord* firstWith(const MetricTable& table, const std::string& field, const std::string& text,
                              JoinIndex* index) {
    // The index is used only when given and the table's isCollect is non-zero; otherwise the
    // table's own lookup runs.
    if (!index || table.isCollect == 0) return table.findRecordByField(field, text);
    const auto& records = index->recordsWith(table, field, text);
    return records.empty() ? nullptr : records.front();
}

// findRowsRecord, through the index when there is one.
const MetricRecord* rowsRecordOf(const MetricTable& table, const std::string& name, JoinIndex* index) {
    if (!index || table.isCollect == 0) return table.findRowsRecord(name);
    // First record named name whose Type is "ROWS", the same test findRowsRecord is given to make.
    for (const MetricRecord* record : index->recordsWith(table, "name", name)) {
        if (record->valueOf("Type") == "ROWS") return record;
    }
    return nullptr;
}

}  // namespace

// Walks the calls in name order. "value" stores a number for the tree; every text call (text, ID,
// the joins) returns its text at once and ends the evaluation, ignoring the tree and the type.
// Calls that only make sense for a whole table read 0.
std::string CellDef::evalRecord(const CheckData& data, const MetricRecord& record, int32_t type, JoinIndex* index) {
    if (malformed) return {};
    if (variables.empty()) return constText;
    values.clear();
    for (const auto& [name, var] : variables) {
        const std::string& f = var.func;
        if (f == "value") {
            // Reads the field named by the second argument of the current record; the first
            // argument is not used here. An empty or non-numeric field empties the whole cell.
            const std::string& text = record.valueOf(var.second);
            if (text.empty()) return {};
            std::optional<double> number = leadingNumber(text);
            if (!number) return {};
            values[name] = *number;
        } else if (f == "text") {
            return record.valueOf(var.second);
        } else if (f == "ID") {
            return record.key;
        } else if (f == "join") {
            const MetricTable* table = data.findTable(var.first);
            if (!table) return {};
            // first names the table, and the current record's field named by second gives the key
            // of the record to look up; third is the field read from it. A missing table gives "",
            // a missing record "ERR".
            const MetricRecord* other = table->findRecord(record.valueOf(var.second));
            if (!other) return "ERR";
            return other->valueOf(var.third);
        } else if (f == "joinCount") {
            const MetricTable* table = data.findTable(var.first);
            if (!table) return "0";
            // The second argument is the "k=v" condition; a missing table counts as "0".
            return countText(joinCountOf(*table, record, var.second, index));
        } else if (f == "joinCount2") {
            const MetricTable* table = data.findTable(var.first);
            if (!table) return "0";
            // Counts records of the table sharing the current record's PID.
            return countText(joinCount2Of(*table, record.valueOf("PID"), index));
        } else if (f == "join2") {
            const MetricTable* table = data.findTable(var.first);
            if (!table) return {};
            // Builds a full path from the record's folder and name: Path "C:\data" and Name
            // "a.mdf" give "C:\data\a.mdf", matched against the other table's Path; third names
            // the field read.
            const std::string path = record.valueOf("Path") + "\\" + record.valueOf("Name");
            const MetricRecord* other = firstWith(*table, "Path", path, index);
            return other ? other->valueOf(var.third) : std::string();
        } else if (f == "join3") {
            const MetricTable* table = data.findTable(var.first);
            if (!table) return {};
            // Unlike join2, join3 and join4 read the field named by the second argument.
            const MetricRecord* other = firstWith(*table, "DBName", record.valueOf("name"), index);
            return other ? other->valueOf(var.second) : std::string();
        } else if (f == "join4") {
            const MetricTable* table = data.findTable(var.first);
            if (!table) return {};
            const MetricRecord* other = rowsRecordOf(*table, record.valueOf("name"), index);
            return other ? other->valueOf(var.second) : std::string();
        }
        // count, sum, countCase, textCase and unknown names read 0 here.
    }
    // Reached only when no call returned a text; every "value" call stored its number.
    return formatResult(type);
}

// Same scheme over whole tables: count, value, sum and countCase store numbers, while text and
// textCase return at once.
std::string CellDef::evalTable(const CheckData& data, int32_t type) {
    if (malformed) return {};
    if (variables.empty()) return constText;
    values.clear();
    for (const auto& [name, var] : variables) {
        const std::string& f = var.func;
        if (f == "count") {
            const MetricTable* table = data.findTable(var.first);
            // The number of records in the table, 0 when it is missing.
            values[name] = table ? static_cast<double>(table->records.size()) : 0.0;
        } else if (f == "value") {
            // Reads table first's field second, as CheckData::valueOf gives it.
            const std::string text = data.valueOf(var.first, var.second);
            if (text.empty()) return {};
            std::optional<double> number = leadingNumber(text);
            if (!number) return {};
            values[name] = *number;
        } else if (f == "text") {
            return data.valueOf(var.first, var.second);
        } else if (f == "textCase") {
            const MetricTable* table = data.findTable(var.first);
            if (!table) return {};
            // third's "k=v" picks the first record whose field k is v, and that record's field
            // second is returned.
            const auto [field, text] = splitCase(var.third);
            const MetricRecord* other = table->findRecordByField(field, text);
            return other ? other->valueOf(var.second) : std::string();
        } else if (f == "sum") {
            const MetricTable* table = data.findTable(var.first);
            double sum = 0.0;
            if (table) {
                // Adds numberOf of the field over all records; a missing table sums to 0.
                for (const auto& [key, record] : table->records) sum += numberOf(record->valueOf(var.second));
            }
            values[name] = sum;
        } else if (f == "countCase") {
            const MetricTable* table = data.findTable(var.first);
            size_t count = 0;
            if (table) {
                for (const auto& [key, record] : table->records) {
                    const std::string& text = record->valueOf(var.second);
                    // Empty fields never count, so a countCase with an empty third argument is 0.
                    if (!text.empty() && text == var.third) ++count;
                }
            }
            values[name] = static_cast<double>(count);
        }
        // The joins, ID and unknown names read 0 here.
    }
    return formatResult(type);
}

std::string CellDef::formatResult(int32_t type) {
    // A cell with no tree evaluates to 0. The scratch values are cleared once read, so the next
    // evaluation starts empty.
    const double x = root ? root->evaluate() : 0.0;
    values.clear();
    // NaN, from a division by zero or a group that does not alternate, and infinities give "".
    if (!std::isfinite(x)) return {};
    char buffer[400];
    if (type == CellInt) {
        // Int truncates toward zero: 2.9 gives "2" and -2.9 gives "-2". Values beyond the int32_t
        // range give "".
        const double whole = std::trunc(x);
        if (whole < std::numeric_limits<int32_t>::min() || whole > std::numeric_limits<int32_t>::max()) return {};
        return std::to_string(static_cast<int32_t>(whole));
    }
    // Every other type, percent included, prints fixed with two decimals: 1.5 gives "1.50" and 1/3
    // gives "0.33". 400 bytes hold the largest finite double in this form.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 2);
    if (error != std::errc()) return {};
    return std::string(buffer, end);
}

}  // namespace usorn
