/*
 * Reads a written .xlsx back with minizip and tinyxml2 so that tests can inspect its first sheet.
 * member pulls one zip entry out as text. open parses that text in a fixed order: shared strings,
 * then styles, then the first worksheet, then the workbook. The order matters because a cell with
 * t="s" indexes sharedStrings and every cell's s attribute indexes the styles built from cellXfs.
 * After open succeeds, cell and text look up the cells map by a reference such as "B2", and cell
 * turns the stored style index into a CellLook.
 */
#include "xlsx_reader.h"

#include <unzip.h>

#include <tinyxml2.h>

#include <cstdlib>

namespace usorn::test {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// Each call opens the zip again, finds the entry case-sensitively (third argument 1), and reads it
// in 8 KiB chunks until unzReadCurrentFile returns 0 or a negative error. A read error therefore
// stops with partial text. A missing archive or entry yields "", which callers treat as absence.
std::string XlsxReader::member(const std::string& path, const std::string& name) {
    unzFile zip = unzOpen(path.c_str());
    if (!zip) return {};
    std::string content;
    if (unzLocateFile(zip, name.c_str(), 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        char buffer[8192];
        int n = 0;
        while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<size_t>(n));
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return content;
}

namespace {

// A null element or an absent attribute both give "", so callers can pass a FirstChildElement
// result straight in without checking it for null.
std::string attr(const XMLElement* e, const char* name) {
    const char* v = e ? e->Attribute(name) : nullptr;
    return v ? v : "";
}

// Inline text of a shared string item (<si><t>..</t></si> or rich runs).
std::string itemText(const XMLElement* si) {
    // Joins the direct <t> text with the first <t> of each <r> run, in document order, so a
    // rich-text item reads as one plain string; any other children are ignored.
    std::string text;
    for (const XMLElement* e = si->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (std::string(e->Name()) == "t" && e->GetText()) text += e->GetText();
        if (std::string(e->Name()) == "r") {
            const XMLElement* t = e->FirstChildElement("t");
            if (t && t->GetText()) text += t->GetText();
        }
    }
    return text;
}

// A null parent visits nothing, so optional sections such as <cols> or <mergeCells> that are
// absent are simply skipped.
template <typename F>
void forChildren(const XMLElement* parent, const char* name, F f) {
    if (!parent) return;
    for (const XMLElement* e = parent->FirstChildElement(name); e; e = e->NextSiblingElement(name)) f(e);
}

}  // namespace

bool XlsxReader::open(const std::string& path) {
    const std::string sheet = member(path, "xl/worksheets/sheet1.xml");
    // An empty result covers both an unreadable zip and a missing sheet1, and either one makes
    // open fail.
    if (sheet.empty()) return false;

    XMLDocument strings;
    const std::string stringsText = member(path, "xl/sharedStrings.xml");
    // Shared strings are optional: a sheet holding only numbers or inline values still opens, and
    // any t="s" cell then reads as empty text.
    if (!stringsText.empty() && strings.Parse(stringsText.c_str()) == tinyxml2::XML_SUCCESS) {
        forChildren(strings.RootElement(), "si", [&](const XMLElement* si) { sharedStrings.push_back(itemText(si)); });
    }

    XMLDocument stylesDoc;
    const std::string stylesText = member(path, "xl/styles.xml");
    // Styles are required. When styles.xml is missing, member returns "", tinyxml2 rejects the
    // empty document, and open returns false before the sheet is read.
    if (stylesDoc.Parse(stylesText.c_str()) != tinyxml2::XML_SUCCESS) return false;
    const XMLElement* ss = stylesDoc.RootElement();
    std::vector<std::pair<std::string, bool>> fonts;
    forChildren(ss->FirstChildElement("fonts"), "font", [&](const XMLElement* f) {
        // Each font becomes a pair of its <color rgb> value ("" when absent) and whether a <b>
        // child is present.
        fonts.emplace_back(attr(f->FirstChildElement("color"), "rgb"), f->FirstChildElement("b") != nullptr);
    });
    std::vector<std::string> fills;
    forChildren(ss->FirstChildElement("fills"), "fill", [&](const XMLElement* f) {
        const XMLElement* pattern = f->FirstChildElement("patternFill");
        // Only the pattern's fgColor rgb is kept; a fill without patternFill records "".
        fills.push_back(attr(pattern ? pattern->FirstChildElement("fgColor") : nullptr, "rgb"));
    });
    std::vector<bool> borders;
    forChildren(ss->FirstChildElement("borders"), "border", [&](const XMLElement* b) {
        // A border counts as present when its left edge has a style; the other edges are not
        // inspected.
        borders.push_back(!attr(b->FirstChildElement("left"), "style").empty());
    });
    forChildren(ss->FirstChildElement("cellXfs"), "xf", [&](const XMLElement* xf) {
        Style style;
        // A missing id attribute parses as 0, so it takes the first font, fill or border. An id
        // past the end of its list leaves that part of Style at its default.
        const size_t font = std::strtoul(attr(xf, "fontId").c_str(), nullptr, 10);
        const size_t fill = std::strtoul(attr(xf, "fillId").c_str(), nullptr, 10);
        const size_t border = std::strtoul(attr(xf, "borderId").c_str(), nullptr, 10);
        if (font < fonts.size()) {
            style.fontColor = fonts[font].first;
            style.bold = fonts[font].second;
        }
        if (fill < fills.size()) style.fillColor = fills[fill];
        if (border < borders.size()) style.bordered = borders[border];
        style.centred = attr(xf->FirstChildElement("alignment"), "horizontal") == "center";
        styles.push_back(style);
    });

    XMLDocument doc;
    if (doc.Parse(sheet.c_str()) != tinyxml2::XML_SUCCESS) return false;
    const XMLElement* ws = doc.RootElement();
    forChildren(ws->FirstChildElement("cols"), "col", [&](const XMLElement* col) {
        const int min = std::atoi(attr(col, "min").c_str());
        const int max = std::atoi(attr(col, "max").c_str());
        // Spreadsheet columns are 1-based but the map is zero-based. For example, min=2 max=3
        // width=12.5 stores 12.5 under keys 1 and 2.
        for (int c = min; c <= max; ++c) columnWidths[c - 1] = std::atof(attr(col, "width").c_str());
    });
    forChildren(ws->FirstChildElement("sheetData"), "row", [&](const XMLElement* row) {
        const int r = std::atoi(attr(row, "r").c_str());
        // Only rows that carry ht get an entry, stored under r - 1; other rows have no height at
        // all.
        if (!attr(row, "ht").empty()) rowHeights[r - 1] = std::atof(attr(row, "ht").c_str());
        forChildren(row, "c", [&](const XMLElement* c) {
            RawCell raw;
            raw.style = std::strtoul(attr(c, "s").c_str(), nullptr, 10);
            const XMLElement* v = c->FirstChildElement("v");
            if (v && v->GetText()) {
                // For t="s" the <v> text is an index into sharedStrings, and an out-of-range index
                // leaves the text empty. Every other type keeps the <v> text exactly as written,
                // so a number reads back in its stored form.
                if (attr(c, "t") == "s") {
                    const size_t index = std::strtoul(v->GetText(), nullptr, 10);
                    if (index < sharedStrings.size()) raw.text = sharedStrings[index];
                } else {
                    raw.text = v->GetText();
                }
            }
            // Cells are keyed by their r reference, so a later cell with the same reference
            // replaces an earlier one.
            cells[attr(c, "r")] = raw;
        });
    });
    forChildren(ws->FirstChildElement("mergeCells"), "mergeCell",
                [&](const XMLElement* m) { merges.push_back(attr(m, "ref")); });

    XMLDocument book;
    const std::string bookText = member(path, "xl/workbook.xml");
    if (book.Parse(bookText.c_str()) == tinyxml2::XML_SUCCESS) {
        const XMLElement* sheets = book.RootElement()->FirstChildElement("sheets");
        // The name of the first <sheet> is kept. If the workbook part does not parse, sheetName
        // stays empty but open still returns true.
        sheetName = attr(sheets ? sheets->FirstChildElement("sheet") : nullptr, "name");
    }
    return true;
}

// Returns nullopt only when the reference is absent. A present cell whose style index is out of
// range comes back with its text and the default look.
std::optional<CellLook> XlsxReader::cell(const std::string& ref) const {
    auto it = cells.find(ref);
    if (it == cells.end()) return std::nullopt;
    CellLook look;
    look.text = it->second.text;
    if (it->second.style < styles.size()) {
        const Style& s = styles[it->second.style];
        look.fontColor = s.fontColor;
        look.fillColor = s.fillColor;
        look.bold = s.bold;
        look.bordered = s.bordered;
        look.centred = s.centred;
    }
    return look;
}

// Returns "" both for a missing cell and for an empty one; use cell to tell these apart.
std::string XlsxReader::text(const std::string& ref) const {
    auto it = cells.find(ref);
    return it == cells.end() ? std::string() : it->second.text;
}

}  // namespace usorn::test
