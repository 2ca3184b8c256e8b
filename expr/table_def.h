#pragma once
// Table definitions: what a result list shows. Either a column table (the
// headings, one body row of cells evaluated per record of a data-set table,
// an optional record filter) or a key-value table (fixed rows of labels and
// table-context cells).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/check_data.h"
#include "engine/notifier.h"
#include "expr/cell_def.h"

namespace usorn {

using CellRow = std::vector<std::unique_ptr<CellDef>>;

struct TableDef {
    std::string id;
    std::string data;
    std::string filter;
    std::optional<CellRow> heading;  // none without "thead"
    std::vector<CellRow> rows;
    // The two halves of filter around its first "=", trimmed. A filter
    // without "=" has no field and lets no record pass.
    std::string filterField;
    std::string filterValue;
};

// The loaded definitions by id.
using TableDefs = std::map<std::string, std::unique_ptr<TableDef>>;

// Parses one definition and registers it, replacing one with the same id.
// Text that is not XML is shown to the notifier and fails; a definition
// without id or body fails silently.
bool loadTableDefText(std::string_view xml, TableDefs& defs, INotifier& notifier);
// The same for the program's resource ("TABLE", number).
bool loadTableDef(int number, TableDefs& defs, INotifier& notifier);
// Loads the seventeen shipped definitions in their order; true when all
// loaded.
bool loadTableDefs(TableDefs& defs, INotifier& notifier);

TableDef* findTableDef(const TableDefs& defs, const std::string& id);

// True when the record passes the definition's filter.
bool filterMatches(const TableDef& def, const MetricRecord& record);

}  // namespace usorn
