#pragma once
// Filling a result list from a table definition and the inspection data set.
#include <string>

#include "engine/check_data.h"
#include "expr/list_model.h"
#include "expr/table_def.h"

namespace usorn {

// Columns from the headings, one row per record of the table named by the
// definition's data that passes its filter; the list holds records.
void fillList(TableDef& def, ListModel& list, const CheckData& data);
// The same with the rows taken from the named data-set table.
void fillListFrom(TableDef& def, ListModel& list, const CheckData& data, const std::string& tableId);
// A header-less list of the definition's fixed rows, evaluated without a
// record; cell rules from each cell's critical text.
void fillKeyValueList(TableDef& def, ListModel& list, const CheckData& data);

}  // namespace usorn
