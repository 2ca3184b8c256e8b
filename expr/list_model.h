#pragma once
// What a result list shows, independent of any window toolkit: columns,
// rows (each row may stand for a record of the data set), the warning rules
// and the layout flags. The fillers of the table definitions write it; a view
// draws it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/check_data.h"
#include "expr/lv_draw_condition.h"

namespace usorn {

// Column width that fills the rest of the list.
inline constexpr int32_t kFillRemainingWidth = -2;

struct ListColumn {
    std::string heading;
    bool leftAligned = false;  // else centred
    // Width in pixels, kFillRemainingWidth, or none for an equal share of
    // the list's width.
    std::optional<int32_t> width;
    bool numeric = false;  // sorts by number
};

struct ListRow {
    const MetricRecord* record = nullptr;  // the row's item data
    std::vector<std::string> cells;
};

class ListModel {
public:
    bool showHeader = true;
    bool headerClickable = false;
    bool fixedWidths = false;
    bool holdsRecords = false;
    std::vector<ListColumn> columns;
    std::vector<ListRow> rows;
    // Rules only grow: refilling a list adds its rules again.
    std::vector<std::unique_ptr<LVDrawCondition>> rules;

    // Removes all rows and columns (not the rules).
    void clearItems();
    // Text of a cell, "" outside the list.
    const std::string& cellText(size_t row, size_t column) const;
};

}  // namespace usorn
