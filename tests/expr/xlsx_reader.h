#pragma once
// Reads back what a written workbook holds: the first sheet's cells with
// their texts and looks, merged ranges, column widths and row heights.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace usorn::test {

struct CellLook {
    std::string text;
    std::string fontColor;  // "FFFF0000", "" for the default
    std::string fillColor;  // "FFDCDCDC", "" for none
    bool bold = false;
    bool bordered = false;
    bool centred = false;
};

class XlsxReader {
public:
    // Reads the workbook; false when it is no readable zip of a workbook.
    bool open(const std::string& path);

    // Cell by reference ("B2"); none when the sheet has no such cell.
    std::optional<CellLook> cell(const std::string& ref) const;
    std::string text(const std::string& ref) const;

    std::vector<std::string> merges;
    std::map<int, double> columnWidths;  // zero-based column
    std::map<int, double> rowHeights;    // zero-based row
    std::vector<std::string> sharedStrings;
    std::string sheetName;

    // One zip member as text; "" when missing.
    static std::string member(const std::string& path, const std::string& name);

private:
    struct Style {
        std::string fontColor;
        std::string fillColor;
        bool bold = false;
        bool bordered = false;
        bool centred = false;
    };
    struct RawCell {
        std::string text;
        size_t style = 0;
    };
    std::map<std::string, RawCell> cells;
    std::vector<Style> styles;
};

}  // namespace usorn::test
