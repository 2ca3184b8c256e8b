#pragma once
// One compiled cell of a table definition or report template: a constant
// text, a configuration reference "$cfg(key)", or an expression of function
// calls over the inspection data set combined with + - * / and parentheses.
// Compiled once, evaluated many times, always to a text.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/check_data.h"
#include "expr/exp_item.h"

namespace usorn {

class JoinIndex;

// Data types of a cell ("int", "float", "percent", anything else is text).
enum CellDataType : int32_t {
    CellText = 0,
    CellInt = 1,
    CellFloat = 2,
    CellPercent = 3,
};

CellDataType cellDataTypeFromText(std::string_view text);

// One function call of a cell: "$func(first, second, third)".
struct VarDef {
    std::string func;
    std::string first;
    std::string second;
    std::string third;  // everything after the second comma

    // Splits an argument list at its first two commas, trimming each piece.
    static VarDef fromCall(std::string func, std::string_view arguments);
};

class CellDef {
public:
    CellDef() = default;
    // The tree points into the cell's own scratch map: a cell stays where it
    // was made.
    CellDef(const CellDef&) = delete;
    CellDef& operator=(const CellDef&) = delete;

    int32_t dataType = CellText;
    std::string critical;
    std::string criticalCase;
    int32_t colspan = 0;
    int32_t width = 0;
    int32_t align = 0;
    std::string cfgKey;
    std::map<std::string, VarDef> variables;  // "$V1", "$V2", ... by name
    std::unique_ptr<ExpItem> root;
    std::string constText;
    std::map<std::string, double> values;  // scratch of one evaluation
    // Set when the text is not a well-formed expression; such a cell always
    // evaluates to "".
    bool malformed = false;

    void parse(std::string_view text);
    // Evaluates for one record of a table. An index, when given, serves the
    // joins of many evaluations over the same unchanged data set.
    std::string evalRecord(const CheckData& data, const MetricRecord& record, int32_t type,
                           JoinIndex* index = nullptr);
    // Evaluates without a current record.
    std::string evalTable(const CheckData& data, int32_t type);

    bool isExpression() const { return !variables.empty(); }

private:
    bool buildTree(std::string_view expression);
    // The root's value in the requested data type: "%d" for int, "%.2lf"
    // otherwise; "" for a value that has no such text.
    std::string formatResult(int32_t type);
};

}  // namespace usorn
