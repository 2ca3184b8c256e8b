// Loading table definitions and filling result lists from them.
#include <gtest/gtest.h>

#include "data_builder.h"
#include "expr/list_rules.h"
#include "expr/table_def.h"
#include "expr/table_fill.h"
#include "recording_notifier.h"

namespace usorn {
namespace {

using test::DataBuilder;
using test::RecordingNotifier;

// Loads the shipped set into a fresh container and expects success with no notifier messages.
// EXPECT rather than ASSERT lets the calling test go on with whatever loaded. Returning by value
// gives each test its own copy, which some tests bind by non-const reference.
TableDefs shippedDefinitions() {
    TableDefs defs;
    RecordingNotifier notifier;
    EXPECT_TRUE(loadTableDefs(defs, notifier));
    EXPECT_TRUE(notifier.messages.empty());
    return defs;
}

TEST(ShippedTableDefs, AllSeventeenLoadUnderTheirIds) {
    TableDefs defs = shippedDefinitions();
    const char* ids[] = {"total",
                         "driver",
                         "network",
                         "process",
                         "Win32_NTLogEvent",
                         "schedule",
                         "Win32_StartupCommand",
                         "Win32_SystemDriver",
                         "master_files",
                         "SQLServerJobHistory",
                         "SQLServerErrorLog",
                         "WERArch",
                         "UserDatabase",
                         "DBPerfTable",
                         "top20sql",
                         "SQLServerConfigurations",
                         "DBBackupSet"};
    // Seventeen stored definitions matching seventeen listed ids means nothing beyond the listed
    // ones is loaded.
    EXPECT_EQ(defs.size(), 17u);
    for (const char* id : ids) {
        const TableDef* def = findTableDef(defs, id);
        ASSERT_NE(def, nullptr) << id;
        // "total" is the only definition with several body rows (twelve); each of the others is
        // one template row repeated per record.
        EXPECT_EQ(def->rows.size(), std::string(id) == "total" ? 12u : 1u) << id;
        // The heading is optional. When present, it must be as wide as the first body row and hold
        // only constant text, never an expression.
        if (def->heading) {
            EXPECT_EQ(def->heading->size(), def->rows[0].size()) << id;
            for (const auto& cell : *def->heading) EXPECT_FALSE(cell->isExpression()) << id;
        }
        for (const auto& row : def->rows)
            for (const auto& cell : row) EXPECT_FALSE(cell->malformed) << id;
    }
    // An unknown id yields null, so callers dereferencing the result must know the id is loaded.
    EXPECT_EQ(findTableDef(defs, "nothing"), nullptr);
}

// Attribute strings such as critical are kept exactly as written, e.g. "GT,130" and
// "LT,20000;case(dbid>4)". They are not parsed at load time.
TEST(ShippedTableDefs, CarryTheirAttributes) {
    TableDefs defs = shippedDefinitions();
    const TableDef& total = *findTableDef(defs, "total");
    EXPECT_FALSE(total.heading.has_value());
    for (const auto& row : total.rows) EXPECT_EQ(row.size(), 6u);
    EXPECT_EQ(total.rows[2][1]->dataType, CellInt);
    EXPECT_EQ(total.rows[2][1]->critical, "GT,130");
    EXPECT_EQ(total.rows[1][1]->dataType, CellText);
    // A single-blank constant keeps its blank, so loading does not trim constant cell text.
    EXPECT_EQ(total.rows[10][4]->constText, " ");

    const TableDef& driver = *findTableDef(defs, "driver");
    EXPECT_EQ(driver.data, "Win32_LogicalDisk");
    // The filter attribute is split into a field name and a value, which filterMatches later
    // compares.
    EXPECT_EQ(driver.filterField, "DriveType");
    EXPECT_EQ(driver.filterValue, "3");

    const TableDef& files = *findTableDef(defs, "master_files");
    const CellDef& physical = *files.heading->back();
    // These raw width and align values reappear in fillList as kFillRemainingWidth and a
    // left-aligned column; see the fixed-widths test below.
    EXPECT_EQ(physical.width, -2);
    EXPECT_EQ(physical.align, 1);
    EXPECT_EQ(physical.critical, "KEY2,C:\\");
    // Non-ASCII text in a critical attribute survives loading byte for byte.
    EXPECT_EQ(findTableDef(defs, "SQLServerErrorLog")->heading->back()->critical, "KEY2,错误|error|fail");

    const TableDef& databases = *findTableDef(defs, "UserDatabase");
    EXPECT_EQ((*databases.heading)[6]->critical, "LT,20000;case(dbid>4)");
    EXPECT_EQ(databases.rows[0][6]->dataType, CellFloat);
    EXPECT_EQ(databases.rows[0][9]->dataType, CellInt);
    EXPECT_EQ(databases.rows[0][1]->dataType, CellText);
    EXPECT_EQ(findTableDef(defs, "DBPerfTable")->data, "%");
}

TEST(TableDefLoading, RejectsTextThatIsNotXmlWithAMessage) {
    TableDefs defs;
    RecordingNotifier notifier;
    const std::string broken = "<table id=\"x\"><tbody>";
    // Unparsable text makes loading return false and leave the container untouched. It also sends
    // exactly one message, which is the whole input text.
    EXPECT_FALSE(loadTableDefText(broken, defs, notifier));
    EXPECT_TRUE(defs.empty());
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(notifier.messages[0], broken);
}

TEST(TableDefLoading, NeedsAnIdAndABodyButSaysNothing) {
    TableDefs defs;
    RecordingNotifier notifier;
    // A missing id and a missing tbody each fail silently. Because both calls share one notifier,
    // zero messages covers both, unlike the parse error above.
    EXPECT_FALSE(loadTableDefText("<table data=\"x\"><tbody/></table>", defs, notifier));
    EXPECT_FALSE(loadTableDefText("<table id=\"x\"><thead/></table>", defs, notifier));
    EXPECT_TRUE(defs.empty());
    EXPECT_TRUE(notifier.messages.empty());
}

TEST(TableDefLoading, ReplacesADefinitionWithTheSameId) {
    TableDefs defs;
    RecordingNotifier notifier;
    // A second definition with the same id replaces the first instead of being added, so the data
    // "b" wins and the size stays 1.
    ASSERT_TRUE(loadTableDefText("<table id=\"t\" data=\"a\"><tbody/></table>", defs, notifier));
    ASSERT_TRUE(loadTableDefText("<table id=\"t\" data=\"b\"><tbody/></table>", defs, notifier));
    ASSERT_EQ(defs.size(), 1u);
    EXPECT_EQ(findTableDef(defs, "t")->data, "b");
}

TEST(TableDefLoading, ReadsCellsTypesAndComments) {
    TableDefs defs;
    RecordingNotifier notifier;
    // The encoding declaration is accepted and comments are skipped, including one inside a td.
    // Only the first thead row becomes the heading, so "ignored" adds no column.
    ASSERT_TRUE(loadTableDefText(R"(<?xml version="1.0" encoding="gb2312"?>
<table id="t" data="d">
  <!-- heading -->
  <thead><tr><td dataType="int" width="80" criticalCase="c">A</td><td dataType="float"><!-- n -->B</td></tr>
         <tr><td>ignored</td></tr></thead>
  <tbody><row><cell>$value(d,x)</cell><cell dataType="string" critical="GT,1">$value(d,y)</cell><cell/></row></tbody>
</table>)",
                                 defs, notifier));
    const TableDef& def = *findTableDef(defs, "t");
    ASSERT_EQ(def.heading->size(), 2u);
    EXPECT_EQ((*def.heading)[0]->width, 80);
    EXPECT_EQ((*def.heading)[0]->criticalCase, "c");
    EXPECT_EQ((*def.heading)[1]->constText, "B");
    ASSERT_EQ(def.rows[0].size(), 3u);
    // Judging from these expectations, a body cell without dataType takes its column's heading
    // type (cell 0 gets int), an explicit dataType overrides it (string over float), and a cell
    // beyond the heading's width defaults to text with empty constant text.
    EXPECT_EQ(def.rows[0][0]->dataType, CellInt);
    EXPECT_EQ(def.rows[0][1]->dataType, CellText);
    EXPECT_EQ(def.rows[0][1]->critical, "GT,1");
    EXPECT_EQ(def.rows[0][2]->dataType, CellText);
    EXPECT_EQ(def.rows[0][2]->constText, "");
}

TEST(TableDefFilter, PassesRecordsWhoseFieldHasExactlyTheText) {
    TableDefs defs;
    RecordingNotifier notifier;
    // Blanks around both the name and the value are trimmed, so " DriveType = 3 " matches the text
    // "3" exactly. A filter without "=" ("b") matches nothing, and no filter ("c") matches every
    // record.
    loadTableDefText("<table id=\"a\" filter=\" DriveType = 3 \"><tbody/></table>", defs, notifier);
    loadTableDefText("<table id=\"b\" filter=\"DriveType\"><tbody/></table>", defs, notifier);
    loadTableDefText("<table id=\"c\"><tbody/></table>", defs, notifier);
    DataBuilder b;
    const MetricRecord& fixed = b.add("disk", {{"DriveType", "3"}});
    const MetricRecord& removable = b.add("disk", {{"DriveType", "2"}});
    const MetricRecord& unknown = b.add("disk", {{"Name", "x"}});
    const TableDef& a = *findTableDef(defs, "a");
    EXPECT_TRUE(filterMatches(a, fixed));
    EXPECT_FALSE(filterMatches(a, removable));
    // A record that lacks the filter field fails the match rather than being treated as empty.
    EXPECT_FALSE(filterMatches(a, unknown));
    EXPECT_FALSE(filterMatches(*findTableDef(defs, "b"), fixed));
    EXPECT_TRUE(filterMatches(*findTableDef(defs, "c"), unknown));
}

TEST(FillList, ListsTheFilteredRecordsWithColumnsAndRules) {
    TableDefs defs = shippedDefinitions();
    DataBuilder b;
    // Only DriveType 3 passes the driver filter, so C: and F: become rows and E: is dropped.
    b.add("Win32_LogicalDisk", {{"DeviceID", "C:"}, {"DriveType", "3"}, {"FreeSpace", "10"}, {"Size", "100"}});
    b.add("Win32_LogicalDisk", {{"DeviceID", "E:"}, {"DriveType", "2"}, {"FreeSpace", "1"}, {"Size", "2"}});
    b.add("Win32_LogicalDisk", {{"DeviceID", "F:"}, {"DriveType", "3"}, {"FreeSpace", "90"}});
    // This record is keyed "C:", the same text as the first disk's DeviceID. The C: row shows its
    // 12, 0.5 and 20, while F: has no such record and gets "ERR" in columns 4 to 8.
    b.add("driver", {{"QueueLengthA", "12"}, {"DiskTimeA", "0.5"}, {"DiskTimeI", "20"}}, "C:");
    ListModel list;
    fillList(*findTableDef(defs, "driver"), list, b.data);

    ASSERT_EQ(list.columns.size(), 9u);
    EXPECT_EQ(list.columns[0].heading, "盘符");
    EXPECT_FALSE(list.columns[0].numeric);
    EXPECT_TRUE(list.columns[1].numeric);
    EXPECT_FALSE(list.columns[0].leftAligned);
    EXPECT_FALSE(list.columns[0].width.has_value());
    EXPECT_FALSE(list.fixedWidths);
    EXPECT_TRUE(list.holdsRecords);
    EXPECT_TRUE(list.showHeader);
    EXPECT_TRUE(list.headerClickable);
    EXPECT_EQ(list.rules.size(), 3u);

    ASSERT_EQ(list.rows.size(), 2u);
    // Each row points at its source record; the first disk added has the key "0000".
    EXPECT_EQ(list.rows[0].record, b.data.findTable("Win32_LogicalDisk")->findRecord("0000"));
    // Numbers from the disk fields come out with two decimals. F: has no Size, so the Size column
    // and the third column, which relies on it, stay empty.
    EXPECT_EQ(list.rows[0].cells,
              (std::vector<std::string>{"C:", "100.00", "10.00", "90.00", "12", "0.5", "20", "", ""}));
    EXPECT_EQ(list.rows[1].cells,
              (std::vector<std::string>{"F:", "", "90.00", "", "ERR", "ERR", "ERR", "ERR", "ERR"}));
    // The three rules give red for this row's values in columns 3, 4 and 6 (90.00, 12 and 20).
    // Column 1 has no rule and stays black.
    EXPECT_EQ(ruleColor(list, 0, 3, list.rows[0].cells[3]), kTextRed);
    EXPECT_EQ(ruleColor(list, 0, 4, list.rows[0].cells[4]), kTextRed);
    EXPECT_EQ(ruleColor(list, 0, 6, list.rows[0].cells[6]), kTextRed);
    EXPECT_EQ(ruleColor(list, 0, 1, list.rows[0].cells[1]), kTextBlack);
}

TEST(FillList, GivesFixedWidthsAndKeepsColumnsWithoutData) {
    TableDefs defs = shippedDefinitions();
    ListModel list;
    // With no data at all, the columns still come from the heading and no rows are made.
    fillList(*findTableDef(defs, "master_files"), list, CheckData{});
    ASSERT_EQ(list.columns.size(), 10u);
    EXPECT_TRUE(list.rows.empty());
    EXPECT_TRUE(list.fixedWidths);
    // Widths given in the definition turn on fixedWidths. The last column's width of -2 becomes
    // kFillRemainingWidth, and its align of 1 becomes left alignment.
    EXPECT_EQ(list.columns[0].width, 100);
    EXPECT_EQ(list.columns.back().width, kFillRemainingWidth);
    EXPECT_TRUE(list.columns.back().leftAligned);
    EXPECT_FALSE(list.columns[0].leftAligned);
}

TEST(FillList, RefillingRebuildsItemsAndAddsRulesAgain) {
    TableDefs defs = shippedDefinitions();
    DataBuilder b;
    b.add("process", {{"PID", "1"}, {"CPU", "50"}}, "a.exe");
    ListModel list;
    TableDef& def = *findTableDef(defs, "process");
    // A second fill replaces columns and rows, so the counts stay 9 and 1. Rules are not cleared,
    // so they accumulate with each fill, and the duplicates still colour 50.00 red.
    fillList(def, list, b.data);
    fillList(def, list, b.data);
    EXPECT_EQ(list.columns.size(), 9u);
    EXPECT_EQ(list.rows.size(), 1u);
    EXPECT_EQ(list.rules.size(), 4u);
    // The record key "a.exe" becomes the first cell, and CPU "50" is shown with two decimals.
    EXPECT_EQ(list.rows[0].cells[0], "a.exe");
    EXPECT_EQ(list.rows[0].cells[1], "1");
    EXPECT_EQ(list.rows[0].cells[2], "50.00");
    EXPECT_EQ(ruleColor(list, 0, 2, "50.00"), kTextRed);
}

TEST(FillListFrom, TakesRowsFromTheNamedTable) {
    TableDefs defs = shippedDefinitions();
    DataBuilder b;
    b.add("DBPerfBuffer", {{"ObjectName", "Buffer Manager"}, {"Value", "99"}});
    ListModel list;
    // The rows come from the named DBPerfBuffer table instead of the definition's data, and
    // holdsRecords is false, so the rows are not tied to records.
    fillListFrom(*findTableDef(defs, "DBPerfTable"), list, b.data, "DBPerfBuffer");
    ASSERT_EQ(list.rows.size(), 1u);
    EXPECT_EQ(list.rows[0].cells[0], "Buffer Manager");
    EXPECT_EQ(list.rows[0].cells[3], "99");
    EXPECT_FALSE(list.holdsRecords);
    EXPECT_TRUE(list.columns[3].numeric);
}

// The key-value form shows the definition's twelve fixed rows of six cells with no header.
// Aggregates come from the data: 130 process records give a count of 130 in row 2, and 130 handles
// of 2 each sum to 260.
TEST(FillKeyValueList, ShowsTheFixedRowsWithCellRules) {
    TableDefs defs = shippedDefinitions();
    DataBuilder b;
    for (int i = 0; i < 130; ++i) b.add("process", {{"Handle", "2"}});
    b.single("TotalPDH", {{"CPUUsage", "12.5"}});
    ListModel list;
    TableDef& total = *findTableDef(defs, "total");
    fillKeyValueList(total, list, b.data);
    EXPECT_FALSE(list.showHeader);
    ASSERT_EQ(list.columns.size(), 6u);
    EXPECT_FALSE(list.columns[1].numeric);
    ASSERT_EQ(list.rows.size(), 12u);
    for (const ListRow& row : list.rows) EXPECT_EQ(row.cells.size(), 6u);
    EXPECT_EQ(list.rows[0].cells[0], "CPU数");
    // No data feeds this value, and it shows "0" rather than staying empty.
    EXPECT_EQ(list.rows[0].cells[1], "0");
    EXPECT_EQ(list.rows[1].cells[1], "12.50");
    EXPECT_EQ(list.rows[2].cells[1], "130");
    EXPECT_EQ(list.rows[2].cells[3], "260");
    EXPECT_EQ(list.rows[3].cells[5], "");
    // The rule on this cell is per cell: the asserts show "130" turns red and "129" stays black.
    // Row 1, a text cell, gets no colour.
    EXPECT_EQ(ruleColor(list, 2, 1, list.rows[2].cells[1]), kTextRed);
    EXPECT_EQ(ruleColor(list, 2, 1, "129"), kTextBlack);
    EXPECT_EQ(ruleColor(list, 1, 1, list.rows[1].cells[1]), kTextBlack);
}

TEST(FillKeyValueList, StaysEmptyWithoutData) {
    TableDefs defs = shippedDefinitions();
    ListModel list;
    // The columns are pre-filled so that the test proves fillKeyValueList clears them before
    // finding that there is no data to show.
    list.columns.resize(3);
    fillKeyValueList(*findTableDef(defs, "total"), list, CheckData{});
    EXPECT_TRUE(list.columns.empty());
    EXPECT_TRUE(list.rows.empty());
}

}  // namespace
}  // namespace usorn
