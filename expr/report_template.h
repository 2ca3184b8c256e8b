#pragma once
// Report templates: the items of a spreadsheet report (section titles, fixed
// rows of cells and groups that repeat a row per record of a data-set
// table), laid out top to bottom from a start cell.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/check_data.h"
#include "engine/notifier.h"
#include "expr/cell_def.h"

namespace usorn {

class RowItem {
public:
    enum Kind : int32_t { Title = 0, Row = 1, Group = 2 };

    explicit RowItem(int32_t kind) : kind(kind) {}
    virtual ~RowItem() = default;

    int32_t kind;
    int32_t height = 0;  // points; 0 for the default
};

class TitleDef : public RowItem {
public:
    TitleDef() : RowItem(Title) {}
    std::string text;
    std::string align;
};

class TRDef : public RowItem {
public:
    TRDef() : RowItem(Row) {}
    std::vector<std::unique_ptr<CellDef>> cells;
};

class GroupDef : public RowItem {
public:
    enum FilterOp : int32_t { FilterNone = -1, FilterEqual = 0, FilterGreater = 1, FilterLess = 2 };

    GroupDef() : RowItem(Group) {}
    std::string data;
    std::string filter;
    TRDef head;
    TRDef body;
    std::string filterField;
    int32_t filterOp = FilterNone;  // none: no operator in a non-empty filter
    std::string filterValue;
};

class ReportTemplate {
public:
    ReportTemplate() = default;
    ReportTemplate(ReportTemplate&&) = default;
    ReportTemplate& operator=(ReportTemplate&&) = default;
    virtual ~ReportTemplate() = default;

    int32_t startColumn = 0;
    int32_t startRow = 0;
    std::string widths;
    std::vector<std::unique_ptr<RowItem>> items;
};

// Parses a template. Text that is not XML is shown to the notifier and fails.
bool loadReportTemplateText(std::string_view xml, ReportTemplate& report, INotifier& notifier);
// The same for the program's resource ("RPT_TEMPL", number): 245 the
// inspection record sheet, 238 the implementation checklist.
bool loadReportTemplate(int number, ReportTemplate& report, INotifier& notifier);

// "field=text" compares texts; "field>n" and "field<n" compare integers on a
// Number field and texts otherwise, and fail on a missing field.
bool groupFilterMatches(const GroupDef& group, const MetricRecord& record);

}  // namespace usorn
