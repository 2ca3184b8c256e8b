/*
 * Reads report templates from XML into a ReportTemplate, whose items are titles, fixed rows and
 * groups, kept in document order. The root gives the start cell ("offset") and the column widths.
 * Each group names a data-set table, an optional filter and head and body rows, and its filter is
 * split into field, operator and value at load time. groupFilterMatches later applies that split
 * filter to each record while the writer fills the group.
 */
#include "expr/report_template.h"

#include <tinyxml2.h>

#include "expr/number_text.h"
#include "expr/xml_cells.h"
#include "platform/resources.h"

namespace usorn {

namespace {

using tinyxml2::XMLElement;

// Missing, negative or non-numeric attributes all become 0, which callers treat as "not set".
int32_t positiveOrZero(const XMLElement& element, const char* name) {
    const int32_t value = integerOf(attributeText(element, name));
    return value < 1 ? 0 : value;
}

std::unique_ptr<CellDef> readCell(const XMLElement& td, bool withType) {
    auto cell = std::make_unique<CellDef>();
    cell->parse(elementText(td));
    // Only heading and fixed-row cells read their own dataType. Body cells get theirs from the
    // heading in readGroup.
    if (withType) cell->dataType = cellDataTypeFromText(attributeText(td, "dataType"));
    cell->critical = attributeText(td, "critical");
    cell->colspan = positiveOrZero(td, "colspan");
    return cell;
}

void readCells(const XMLElement& parent, TRDef& row, bool withType) {
    for (const XMLElement* td = parent.FirstChildElement(); td; td = td->NextSiblingElement()) {
        row.cells.push_back(readCell(*td, withType));
    }
}

void parseGroupFilter(GroupDef& group) {
    if (group.filter.empty()) return;
    size_t at = std::string::npos;
    // The first symbol in the order "=", ">", "<" that occurs anywhere decides the operator.
    // "level > 3" gives field "level", value "3" and FilterGreater, while "a>=5" gives field "a>"
    // and FilterEqual.
    for (auto [op, symbol] : {std::pair{GroupDef::FilterEqual, '='}, std::pair{GroupDef::FilterGreater, '>'},
                              std::pair{GroupDef::FilterLess, '<'}}) {
        at = group.filter.find(symbol);
        if (at != std::string::npos) {
            group.filterOp = op;
            break;
        }
    }
    // With no symbol, filterOp stays FilterNone, and groupFilterMatches then rejects every record
    // of the group.
    if (at == std::string::npos) return;
    group.filterField = trimmed(std::string_view(group.filter).substr(0, at));
    group.filterValue = trimmed(std::string_view(group.filter).substr(at + 1));
}

std::unique_ptr<GroupDef> readGroup(const XMLElement& element) {
    auto group = std::make_unique<GroupDef>();
    group->data = attributeText(element, "data");
    group->filter = attributeText(element, "filter");
    parseGroupFilter(*group);
    const XMLElement* thead = element.FirstChildElement("thead");
    const XMLElement* tbody = element.FirstChildElement("tbody");
    // A group lacking either thead or tbody keeps no cells, so it writes an empty head row and
    // empty body rows.
    if (!thead || !tbody) return group;
    readCells(*thead, group->head, true);
    readCells(*tbody, group->body, false);
    // A body cell shows its value in the data type of its column's heading.
    for (size_t j = 0; j < group->body.cells.size(); ++j) {
        // Body cells past the last heading get data type 0.
        group->body.cells[j]->dataType = j < group->head.cells.size() ? group->head.cells[j]->dataType : 0;
    }
    return group;
}

void readOffset(const std::string& offset, ReportTemplate& report) {
    const size_t comma = offset.find(',');
    // Exactly one comma is required: "2,3" sets column 2 and row 3, while "2" or "2,3,4" leave the
    // defaults.
    if (comma == std::string::npos || offset.find(',', comma + 1) != std::string::npos) return;
    report.startColumn = integerOf(std::string_view(offset).substr(0, comma));
    report.startRow = integerOf(std::string_view(offset).substr(comma + 1));
}

}  // namespace

bool loadReportTemplateText(std::string_view xml, ReportTemplate& report, INotifier& notifier) {
    tinyxml2::XMLDocument doc;
    const XMLElement* root = parseDefinition(xml, doc, notifier);
    if (!root) return false;
    readOffset(attributeText(*root, "offset"), report);
    report.widths = attributeText(*root, "widths");
    for (const XMLElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const std::string_view name = child->Name();
        std::unique_ptr<RowItem> item;
        if (name == "title") {
            auto title = std::make_unique<TitleDef>();
            title->text = elementText(*child);
            title->align = attributeText(*child, "align");
            item = std::move(title);
        } else if (name == "tr") {
            auto row = std::make_unique<TRDef>();
            readCells(*child, *row, true);
            item = std::move(row);
        } else if (name == "group") {
            item = readGroup(*child);
        } else {
            // Unknown elements are skipped without a height or an item.
            continue;
        }
        // Each kept item's height comes from its own "height" attribute, and 0 means the writer's
        // default.
        item->height = positiveOrZero(*child, "height");
        report.items.push_back(std::move(item));
    }
    return true;
}

bool loadReportTemplate(int number, ReportTemplate& report, INotifier& notifier) {
    std::optional<std::string_view> text = findResource("RPT_TEMPL", number);
    if (!text) return false;
    return loadReportTemplateText(*text, report, notifier);
}

bool groupFilterMatches(const GroupDef& group, const MetricRecord& record) {
    if (group.filter.empty()) return true;
    switch (group.filterOp) {
        case GroupDef::FilterEqual: return record.valueOf(group.filterField) == group.filterValue;
        case GroupDef::FilterGreater:
        case GroupDef::FilterLess: {
            const MetricField* field = record.findField(group.filterField);
            if (!field) return false;
            int compared = 0;
            // Number fields compare as integers, so "count>3" passes for "10". Other fields
            // compare texts byte by byte, where "10" sorts before "3" and fails.
            if (field->type == FieldNumber) {
                const int32_t left = integerOf(field->value);
                const int32_t right = integerOf(group.filterValue);
                compared = left < right ? -1 : left > right ? 1 : 0;
            } else {
                compared = field->value.compare(group.filterValue);
            }
            return group.filterOp == GroupDef::FilterGreater ? compared > 0 : compared < 0;
        }
        // Reached with FilterNone, when a non-empty filter had no operator.
        default: return false;
    }
}

}  // namespace usorn
