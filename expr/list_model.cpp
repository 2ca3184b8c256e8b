/*
 * Empties a list's rows and columns for refilling, keeping its rules and flags, and reads cell
 * texts with a bounds check.
 */
#include "expr/list_model.h"

namespace usorn {

void ListModel::clearItems() {
    rows.clear();
    columns.clear();
}

const std::string& ListModel::cellText(size_t row, size_t column) const {
    static const std::string empty;
    if (row >= rows.size() || column >= rows[row].cells.size()) return empty;
    return rows[row].cells[column];
}

}  // namespace usorn
