/*
 * Fills a ListModel from a TableDef and the inspection data. fillList and fillListFrom first build
 * the columns from the headings, then evaluate the first body row once per record that passes the
 * filter. fillKeyValueList instead evaluates every fixed row without a record. A cell's critical
 * text becomes a column rule or a cell rule through the list rules.
 */
#include "expr/table_fill.h"

#include "expr/join_index.h"
#include "expr/list_rules.h"

namespace usorn {

namespace {

// Headings are evaluated against the whole data set, with no record. A nonzero align gives left
// alignment, and any dataType except CellText marks the column numeric. One nonzero width sets
// fixedWidths for the whole list. Without a heading the list has no columns but still shows a
// header.
void fillColumns(TableDef& def, ListModel& list, const CheckData& data) {
    list.showHeader = true;
    list.clearItems();
    if (def.heading) {
        for (size_t i = 0; i < def.heading->size(); ++i) {
            CellDef& cell = *(*def.heading)[i];
            ListColumn column;
            column.heading = cell.evalTable(data, cell.dataType);
            column.leftAligned = cell.align != 0;
            column.numeric = cell.dataType != CellText;
            if (!cell.critical.empty()) addColumnRule(list, static_cast<int32_t>(i), cell.critical);
            if (cell.width != 0) {
                column.width = cell.width;
                list.fixedWidths = true;
            }
            list.columns.push_back(std::move(column));
        }
    }
    list.headerClickable = true;
}

// Only the first body row is used, as a template for every record. A missing table or an empty
// body leaves the cleared list empty. One JoinIndex is shared by all cells and records of this
// fill. row.record points into the data set's table.
void fillRows(TableDef& def, ListModel& list, const CheckData& data, const std::string& tableId) {
    const MetricTable* table = data.findTable(tableId);
    if (!table || def.rows.empty()) return;
    CellRow& cells = def.rows.front();
    JoinIndex index;
    for (const auto& [key, record] : table->records) {
        if (!filterMatches(def, *record)) continue;
        ListRow row;
        row.record = record.get();
        row.cells.reserve(cells.size());
        for (auto& cell : cells) row.cells.push_back(cell->evalRecord(data, *record, cell->dataType, &index));
        list.rows.push_back(std::move(row));
    }
}

}  // namespace

void fillList(TableDef& def, ListModel& list, const CheckData& data) {
    fillColumns(def, list, data);
    list.holdsRecords = true;
    fillRows(def, list, data, def.data);
}

// Unlike fillList, this does not set holdsRecords itself.
void fillListFrom(TableDef& def, ListModel& list, const CheckData& data, const std::string& tableId) {
    fillColumns(def, list, data);
    fillRows(def, list, data, tableId);
}

// The column count comes from the first row; later rows may hold more or fewer cells. An empty
// data set leaves the list cleared, with no columns. Rules are addressed by row and column index.
void fillKeyValueList(TableDef& def, ListModel& list, const CheckData& data) {
    list.showHeader = false;
    list.clearItems();
    if (data.tables.empty()) return;
    const size_t count = def.rows.empty() ? 0 : def.rows.front().size();
    list.columns.assign(count, ListColumn{});
    for (size_t r = 0; r < def.rows.size(); ++r) {
        ListRow row;
        for (size_t c = 0; c < def.rows[r].size(); ++c) {
            CellDef& cell = *def.rows[r][c];
            if (!cell.critical.empty()) {
                addCellRule(list, static_cast<int32_t>(r), static_cast<int32_t>(c), cell.critical);
            }
            row.cells.push_back(cell.evalTable(data, cell.dataType));
        }
        list.rows.push_back(std::move(row));
    }
}

}  // namespace usorn
