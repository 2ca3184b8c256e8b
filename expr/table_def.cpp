/*
 * Turns XML table definitions into TableDef objects kept by id. loadTableDefs walks a fixed list
 * of resource numbers; each goes through loadTableDef to loadTableDefText, which parses the text,
 * reads the root's id, data and filter, splits the filter, and compiles the heading and body
 * cells. The heading is read before the body so that body cells without their own dataType can
 * take it from the heading column at the same position. filterMatches later uses the split field
 * and value to decide which records a list shows.
 */
#include "expr/table_def.h"

#include <tinyxml2.h>

#include "expr/number_text.h"
#include "expr/xml_cells.h"
#include "platform/resources.h"

namespace usorn {

namespace {

using tinyxml2::XMLElement;

// The element's text is parsed as the cell expression; a missing "critical" attribute leaves
// critical empty, which callers treat as no rule.
std::unique_ptr<CellDef> compileCell(const XMLElement& element) {
    auto cell = std::make_unique<CellDef>();
    cell->parse(elementText(element));
    cell->critical = attributeText(element, "critical");
    return cell;
}

// The heading is created before the row check, so a "thead" with no row gives an empty heading
// rather than none; only its first row is read.
void readHeading(const XMLElement& thead, TableDef& def) {
    def.heading.emplace();
    const XMLElement* row = thead.FirstChildElement();
    if (!row) return;
    for (const XMLElement* td = row->FirstChildElement(); td; td = td->NextSiblingElement()) {
        std::unique_ptr<CellDef> cell = compileCell(*td);
        cell->dataType = cellDataTypeFromText(attributeText(*td, "dataType"));
        cell->criticalCase = attributeText(*td, "criticalCase");
        cell->width = integerOf(attributeText(*td, "width"));
        cell->align = integerOf(attributeText(*td, "align"));
        def.heading->push_back(std::move(cell));
    }
}

// Each "tr" adds a row, even an empty one. Body cells are read after the heading, so inheritance
// works by position: row.size() is the index of the cell being added, and the third cell takes
// heading[2]'s dataType. Cells past the heading's end keep CellDef's default. Attribute() is used
// instead of attributeText so that an empty dataType attribute still counts as given.
void readBody(const XMLElement& tbody, TableDef& def) {
    for (const XMLElement* tr = tbody.FirstChildElement(); tr; tr = tr->NextSiblingElement()) {
        CellRow& row = def.rows.emplace_back();
        for (const XMLElement* td = tr->FirstChildElement(); td; td = td->NextSiblingElement()) {
            std::unique_ptr<CellDef> cell = compileCell(*td);
            if (const char* type = td->Attribute("dataType")) {
                cell->dataType = cellDataTypeFromText(type);
            } else if (def.heading && row.size() < def.heading->size()) {
                cell->dataType = (*def.heading)[row.size()]->dataType;
            }
            row.push_back(std::move(cell));
        }
    }
}

// Splits at the first "=": "Status = Running" gives "Status" and "Running", and "a=b=c" gives "a"
// and "b=c".
void splitFilter(TableDef& def) {
    const size_t eq = def.filter.find('=');
    if (eq == std::string::npos) return;
    def.filterField = trimmed(std::string_view(def.filter).substr(0, eq));
    def.filterValue = trimmed(std::string_view(def.filter).substr(eq + 1));
}

}  // namespace

// A definition with the same id replaces the old one, which is destroyed, so a TableDef* taken
// earlier for that id must not be used afterwards.
bool loadTableDefText(std::string_view xml, TableDefs& defs, INotifier& notifier) {
    tinyxml2::XMLDocument doc;
    const XMLElement* root = parseDefinition(xml, doc, notifier);
    if (!root) return false;
    const XMLElement* thead = root->FirstChildElement("thead");
    const XMLElement* tbody = root->FirstChildElement("tbody");
    const char* id = root->Attribute("id");
    if (!id || !tbody) return false;

    auto def = std::make_unique<TableDef>();
    def->id = id;
    def->data = attributeText(*root, "data");
    def->filter = attributeText(*root, "filter");
    splitFilter(*def);
    if (thead) readHeading(*thead, *def);
    readBody(*tbody, *def);
    defs[def->id] = std::move(def);
    return true;
}

bool loadTableDef(int number, TableDefs& defs, INotifier& notifier) {
    std::optional<std::string_view> text = findResource("TABLE", number);
    if (!text) return false;
    return loadTableDefText(*text, defs, notifier);
}

// The load comes before "&& all" so that each number is still tried after a failure. When several
// definitions share an id, the later number wins.
bool loadTableDefs(TableDefs& defs, INotifier& notifier) {
    static const int numbers[] = {231, 162, 163, 193, 195, 224, 196, 197, 198,
                                  200, 201, 217, 218, 222, 223, 232, 230};
    bool all = true;
    for (int number : numbers) all = loadTableDef(number, defs, notifier) && all;
    return all;
}

TableDef* findTableDef(const TableDefs& defs, const std::string& id) {
    auto it = defs.find(id);
    return it == defs.end() ? nullptr : it->second.get();
}

// An empty filter passes every record. A filter with no "=" passes none. Otherwise the field's
// value must equal the value exactly.
bool filterMatches(const TableDef& def, const MetricRecord& record) {
    if (def.filter.empty()) return true;
    if (def.filterField.empty()) return false;
    return record.valueOf(def.filterField) == def.filterValue;
}

}  // namespace usorn
