// Compiling and evaluating cells over a small data set.
#include <gtest/gtest.h>

#include "data_builder.h"
#include "expr/cell_def.h"
#include "expr/join_index.h"

namespace usorn {
namespace {

using test::DataBuilder;

// add appends a record to a table. Record keys such as "0000" and "0001" follow the order of the
// adds, as the record-context cases use them.
DataBuilder sampleData() {
    DataBuilder b;
    b.add("Win32_LogicalDisk", {{"DeviceID", "C:"}, {"FreeSpace", "25"}, {"Size", "100"}});
    // The D: disk has no Size, so the disk-usage formula on record 0001 gives "".
    b.add("Win32_LogicalDisk", {{"DeviceID", "D:"}, {"FreeSpace", "10"}});
    // The driver row carries a third argument, "C:". The $join cases find it from the C: disk
    // (record 0000) but not from D: (record 0001).
    b.add("driver", {{"QueueLengthA", "2"}}, "C:");
    b.add("process", {{"PID", "10"}, {"Handle", "100"}});
    // An empty Handle is left out of $sum, so 100 plus 50 gives 150.
    b.add("process", {{"PID", "20"}, {"Handle", ""}});
    // An empty PID: $joinCount2 on this record (0002) finds 0 rows, even though netstat has a row
    // whose PID is also empty.
    b.add("process", {{"PID", ""}, {"Handle", "50"}});
    b.add("netstat", {{"PID", "10"}, {"State", "LISTENING"}});
    b.add("netstat", {{"PID", "10"}, {"State", "ESTABLISHED"}});
    b.add("netstat", {{"PID", "20"}, {"State", "LISTENING"}});
    // A row with an empty State. $countCase with an empty value still counts 0.
    b.add("netstat", {{"PID", ""}, {"State", ""}});
    b.single("TotalPDH", {{"CPUUsage", "12.5"},
                          {"MEMFree", "250"},
                          {"MEMLimit", "8000"},
                          {"MEMCommit", "3000"},
                          {"DiskTimeI", "40"},
                          {"Bad", "n/a"}});
    b.single("Win32_ComputerSystem", {{"TotalPhysicalMemory", "1000"}});
    b.single("systeminfo", {{"Name", "HOST1"}});
    b.add("SQLServerConfigurations", {{"Name", "max server memory (MB)"}, {"Value", "2147483647"}});
    b.add("SQLServerConfigurations", {{"Name", "min server memory (MB)"}, {"Value", "1024"}});
    b.add("UserDatabase", {{"dbid", "5"}, {"name", "db1"}});
    b.add("UserDatabase", {{"dbid", "6"}, {"name", ""}});
    b.add("DBBackupSet", {{"DBName", "db1"}, {"Type", "D"}});
    b.add("DBBackupSet", {{"DBName", "db1"}, {"Type", "L"}});
    b.add("DBBackupSet", {{"DBName", "db1"}, {"Type", "L"}});
    b.add("DBBackupSet", {{"DBName", "db2"}, {"Type", "L"}});
    // An empty DBName. Record 0001 of UserDatabase, whose name is empty, gets 0 from $joinCount.
    b.add("DBBackupSet", {{"DBName", ""}, {"Type", "L"}});
    b.add("logspace", {{"DBName", "db1"}, {"Size", "12.5"}, {"Used", "40"}});
    b.add("db_size", {{"name", "db1"}, {"Type", "LOG"}, {"Size", "20"}});
    b.add("db_size", {{"name", "db1"}, {"Type", "ROWS"}, {"Size", "300"}});
    // $join2 builds Path, a backslash and Name into "C:\R\A", which matches the Path of the
    // WERArchDmp row.
    b.add("WERArch", {{"Path", "C:\\R"}, {"Name", "A"}});
    b.add("WERArchDmp", {{"Path", "C:\\R\\A"}, {"Name", "a.dmp"}, {"Size", "77"}});
    return b;
}

// Describes one cell evaluation. type picks the output form: 0 gives two decimals; 1 gives an
// integer cut toward zero (30/4 gives 7, 0-7.9 gives -7), or "" when the result falls outside
// int32.
struct Case {
    const char* text;
    int32_t type;
    const char* expected;
    const char* table = nullptr;  // record context: table and key of the record
    const char* key = nullptr;
};

// Lets the test runner print a failing case readably, with its record context when there is one.
std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << '"' << c.text << "\" type " << c.type << (c.table ? " on " : "") << (c.table ? c.table : "")
               << (c.key ? "/" : "") << (c.key ? c.key : "");
}

class CellEvaluation : public testing::TestWithParam<Case> {};

TEST_P(CellEvaluation, GivesTheExpectedText) {
    // Built once and shared by every instance, so no evaluation may change the data.
    static DataBuilder b = sampleData();
    const Case& c = GetParam();
    CellDef cell;
    cell.parse(c.text);
    std::string result;
    if (c.table) {
        // Record context looks up the record by table and key; findTable is expected to find the
        // table.
        const MetricRecord* record = b.data.findTable(c.table)->findRecord(c.key);
        ASSERT_NE(record, nullptr);
        result = cell.evalRecord(b.data, *record, c.type);
    } else {
        result = cell.evalTable(b.data, c.type);
    }
    EXPECT_EQ(result, c.expected);
    // A second evaluation gives the same text, also with joins served by an
    // index.
    JoinIndex index;
    // Only the record-context repeat passes a JoinIndex. The table-context repeat simply evaluates
    // again.
    EXPECT_EQ(c.table ? cell.evalRecord(b.data, *b.data.findTable(c.table)->findRecord(c.key), c.type, &index)
                      : cell.evalTable(b.data, c.type),
              c.expected);
}

// A missing table counts and sums to 0, but a missing table or field in $value makes the whole
// result "", even inside arithmetic. A text term added to a number gives the text. An unknown
// function counts as 0. Precedence: 2+3*4-3+2 gives 13. Division by zero and 3*1000000000 as an
// integer give "". 3*715827882 = 2147483646 still fits. A dangling operator, a missing operator,
// unbalanced parentheses, a bare $, or "*+" marks the cell malformed and gives "".
INSTANTIATE_TEST_SUITE_P(
    TableContext, CellEvaluation,
    testing::Values(
        Case{"$count(process)", 1, "3"}, Case{"$count(process)", 0, "3.00"}, Case{"$count(missing)", 1, "0"},
        Case{"$sum(process,Handle)", 1, "150"}, Case{"$sum(missing,Handle)", 1, "0"},
        Case{"$value(TotalPDH,CPUUsage)", 0, "12.50"}, Case{"$value(TotalPDH,CPUUsage)", 3, "12.50"},
        Case{"100*(1-$value(TotalPDH,MEMFree)/$value(Win32_ComputerSystem,TotalPhysicalMemory))", 0, "75.00"},
        Case{"$value(TotalPDH,MEMLimit)-$value(TotalPDH,MEMCommit)", 0, "5000.00"},
        Case{"100-$value(TotalPDH,DiskTimeI)", 0, "60.00"},
        Case{"$value(TotalPDH,Missing)", 0, ""}, Case{"100*$value(TotalPDH,Missing)", 0, ""},
        Case{"$value(TotalPDH,Bad)", 0, ""}, Case{"$value(nothing,CPUUsage)", 1, ""},
        Case{"$text(systeminfo, Name)", 1, "HOST1"}, Case{"$text(systeminfo,Missing)", 0, ""},
        Case{"$textCase(SQLServerConfigurations, Value,Name=min server memory (MB))", 1, "1024"},
        Case{"$textCase(SQLServerConfigurations, Value,Name=no such)", 1, ""},
        Case{"$textCase(missing, Value,Name=x)", 1, ""},
        Case{"$countCase(netstat,State,LISTENING)", 1, "2"}, Case{"$countCase(netstat,State,)", 1, "0"},
        Case{"$countCase(missing,State,LISTENING)", 1, "0"},
        Case{"$value(TotalPDH,CPUUsage)+$text(systeminfo,Name)", 0, "HOST1"},
        Case{"$join(driver,DeviceID,QueueLengthA)", 0, "0.00"}, Case{"$ID(process)", 1, "0"},
        Case{"$nosuch(process)+1", 1, "1"},
        // precedence and signs
        Case{"2 + 3 * 4 - $count(process) + 2", 1, "13"}, Case{"8-2-1+$count(missing)", 1, "5"},
        Case{"6*2/4+$count(missing)", 0, "3.00"}, Case{"$count(process)*10/4", 1, "7"},
        Case{"$count(missing)-7.9", 1, "-7"}, Case{"-$count(process)", 0, "-3.00"},
        Case{"2*-$count(process)", 0, "-6.00"}, Case{"-(1+$count(process))", 0, "-4.00"},
        Case{"- -$count(process)", 0, "3.00"}, Case{"+$count(process)", 0, "3.00"},
        Case{"(($count(process)))", 1, "3"}, Case{"$count(process)+()", 1, "3"},
        Case{"$count(process)+abc", 0, "3.00"},
        // constants and configuration references
        Case{"100", 2, "100"}, Case{"CPU数", 1, "CPU数"}, Case{"", 0, ""}, Case{"$cfg(projno)", 0, ""},
        // results without a number
        Case{"$count(process)/0", 0, ""}, Case{"$count(missing)/$count(missing)", 1, ""},
        Case{"1/(1/($count(process)-3))", 0, ""}, Case{"$count(process)*1000000000", 1, ""},
        Case{"$count(process)*1000000000", 2, "3000000000.00"}, Case{"0-$count(process)*1000000000", 1, ""},
        Case{"$count(process)*715827882", 1, "2147483646"},
        // malformed texts
        Case{"$count(process)+", 0, ""}, Case{"$count(process) 5", 0, ""}, Case{"($count(process)", 0, ""},
        Case{"$count(process))", 0, ""}, Case{"$count(process", 0, ""}, Case{"price $ 5", 0, ""},
        Case{"$(process)", 0, ""}, Case{"*$count(process)", 0, ""}, Case{"$count(process)**2", 0, ""},
        Case{"$count(process)*-", 0, ""}, Case{"2*+$count(process)", 0, ""}));

// In a record, $count and $sum give 0, and $ID gives the record's key. The join functions match
// rows against the current record. For db1: two L backups, one D, three in all. For PID 10: two
// netstat rows. An empty key on the current record matches nothing. A missing joined table gives
// "" or 0.
INSTANTIATE_TEST_SUITE_P(
    RecordContext, CellEvaluation,
    testing::Values(
        Case{"100*(1-$value(Win32_LogicalDisk,FreeSpace)/$value(Win32_LogicalDisk,Size))", 2, "75.00",
             "Win32_LogicalDisk", "0000"},
        Case{"100*(1-$value(Win32_LogicalDisk,FreeSpace)/$value(Win32_LogicalDisk,Size))", 1, "75",
             "Win32_LogicalDisk", "0000"},
        Case{"100*(1-$value(Win32_LogicalDisk,FreeSpace)/$value(Win32_LogicalDisk,Size))", 2, "",
             "Win32_LogicalDisk", "0001"},
        Case{"$value(Win32_LogicalDisk,Size)", 0, "", "Win32_LogicalDisk", "0001"},
        Case{"$value(anything,Handle)", 1, "", "process", "0001"},
        Case{"$text(Win32_LogicalDisk,DeviceID)", 0, "C:", "Win32_LogicalDisk", "0000"},
        Case{"$ID(Win32_LogicalDisk)", 1, "0001", "Win32_LogicalDisk", "0001"},
        Case{"$join(driver,DeviceID,QueueLengthA)", 2, "2", "Win32_LogicalDisk", "0000"},
        Case{"100*$join(driver,DeviceID,QueueLengthA)", 2, "2", "Win32_LogicalDisk", "0000"},
        Case{"$join(driver,DeviceID,QueueLengthA)", 2, "ERR", "Win32_LogicalDisk", "0001"},
        Case{"$join(nodriver,DeviceID,QueueLengthA)", 2, "", "Win32_LogicalDisk", "0000"},
        Case{"$count(process)", 1, "0", "process", "0000"}, Case{"$count(process)", 0, "0.00", "process", "0000"},
        Case{"$sum(process,Handle)+$countCase(netstat,State,LISTENING)", 1, "0", "process", "0000"},
        Case{"$joinCount(DBBackupSet,Type=L)", 1, "2", "UserDatabase", "0000"},
        Case{"$joinCount(DBBackupSet,Type=D)", 1, "1", "UserDatabase", "0000"},
        Case{"$joinCount(DBBackupSet)", 1, "3", "UserDatabase", "0000"},
        Case{"$joinCount(DBBackupSet,Type=L)", 1, "0", "UserDatabase", "0001"},
        Case{"$joinCount(NoBackups,Type=L)", 1, "0", "UserDatabase", "0000"},
        Case{"$join3(logspace,Size)", 2, "12.5", "UserDatabase", "0000"},
        Case{"$join3(logspace,Size)", 2, "", "UserDatabase", "0001"},
        Case{"$join3(nolog,Size)", 2, "", "UserDatabase", "0000"},
        Case{"$join4(db_size,Size,name=$DBNAME+Type=ROW)", 2, "300", "UserDatabase", "0000"},
        Case{"$join4(nosize,Size,name=$DBNAME+Type=ROW)", 2, "", "UserDatabase", "0000"},
        Case{"$joinCount2(netstat,PID=$PID)", 1, "2", "process", "0000"},
        Case{"$joinCount2(netstat,PID=$PID)", 1, "0", "process", "0002"},
        Case{"$joinCount2(nonet,PID=$PID)", 1, "0", "process", "0000"},
        Case{"$join2(WERArchDmp,Path=Path+\"\\\"+Name,Name)", 0, "a.dmp", "WERArch", "0000"},
        Case{"$join2(WERArchDmp,Path=Path+\"\\\"+Name,Size)", 0, "77", "WERArch", "0000"},
        Case{"$join2(NoDumps,Path=Path+\"\\\"+Name,Size)", 0, "", "WERArch", "0000"},
        Case{"CPU数", 1, "CPU数", "process", "0000"}, Case{"$cfg(hospital)", 1, "", "process", "0000"}));

// Each $func(...) call becomes a numbered variable $V1, $V2 and so on, in order of appearance.
// toText shows the remaining tree fully bracketed around those variables.
TEST(CellParse, ExtractsFunctionCallsAsNumberedVariables) {
    CellDef cell;
    cell.parse("100*(1-$value(TotalPDH,MEMFree)/$value(Win32_ComputerSystem,TotalPhysicalMemory))");
    ASSERT_EQ(cell.variables.size(), 2u);
    EXPECT_EQ(cell.variables.at("$V1").func, "value");
    EXPECT_EQ(cell.variables.at("$V1").first, "TotalPDH");
    EXPECT_EQ(cell.variables.at("$V1").second, "MEMFree");
    EXPECT_EQ(cell.variables.at("$V2").second, "TotalPhysicalMemory");
    ASSERT_NE(cell.root, nullptr);
    EXPECT_EQ(cell.root->toText(), "(100*(1-$V1/$V2))");
    EXPECT_TRUE(cell.constText.empty());
}

// Arguments split at the first two commas and are trimmed; the third keeps any later commas
// ("c,d"). A leading comma stays in the first argument (",a"). Quoted backslash strings and
// $DBNAME pass through untouched.
TEST(CellParse, SplitsArgumentsAtTheFirstTwoCommas) {
    struct ArgumentCase {
        const char* text;
        const char* first;
        const char* second;
        const char* third;
    } cases[] = {
        {"$textCase(SQLServerConfigurations, Value,Name=min server memory (MB))", "SQLServerConfigurations", "Value",
         "Name=min server memory (MB)"},
        {"$join2(WERArchDmp,Path=Path+\"\\\"+Name,Name)", "WERArchDmp", "Path=Path+\"\\\"+Name", "Name"},
        {"$f(a, b , c,d )", "a", "b", "c,d"},
        {"$f( a )", "a", "", ""},
        {"$f(,a)", ",a", "", ""},
        {"$f()", "", "", ""},
        {"$join4(db_size,Size,name=$DBNAME+Type=ROW)", "db_size", "Size", "name=$DBNAME+Type=ROW"},
    };
    for (const auto& c : cases) {
        CellDef cell;
        cell.parse(c.text);
        ASSERT_EQ(cell.variables.size(), 1u) << c.text;
        const VarDef& var = cell.variables.begin()->second;
        EXPECT_EQ(var.first, c.first) << c.text;
        EXPECT_EQ(var.second, c.second) << c.text;
        EXPECT_EQ(var.third, c.third) << c.text;
    }
}

TEST(CellParse, TenthVariableSortsBeforeTheSecond) {
    std::string text;
    // Builds "$count(t1)+...+$count(t10)", ten calls in all.
    for (int i = 1; i <= 10; ++i) text += (i > 1 ? "+" : "") + std::string("$count(t") + std::to_string(i) + ")";
    CellDef cell;
    cell.parse(text);
    ASSERT_EQ(cell.variables.size(), 10u);
    // The variables map orders its names as strings, so $V10 lands between $V1 and $V2. Code
    // walking it must not assume numeric order.
    auto it = cell.variables.begin();
    EXPECT_EQ(it->first, "$V1");
    EXPECT_EQ((++it)->first, "$V10");
    EXPECT_EQ((++it)->first, "$V2");
    EXPECT_EQ(cell.variables.at("$V10").first, "t10");
}

// $cfg is recognized only when it is the whole text. Then only cfgKey is set, with no variables
// and no tree.
TEST(CellParse, ConfigurationReferenceKeepsOnlyItsKey) {
    CellDef cell;
    cell.parse("$cfg(hospital)");
    EXPECT_EQ(cell.cfgKey, "hospital");
    EXPECT_TRUE(cell.variables.empty());
    EXPECT_EQ(cell.root, nullptr);

    CellDef inner;
    // With other text before it, $cfg is not read as a configuration reference.
    inner.parse("x $cfg(hospital)");
    EXPECT_TRUE(inner.cfgKey.empty());
}

// All 130 records are counted in table context. In record context $count gives 0. values is still
// empty afterwards.
TEST(CellEvaluation, CountsEveryRecordOfALargeTable) {
    DataBuilder b;
    for (int i = 0; i < 130; ++i) b.add("process", {{"Name", "p"}});
    CellDef cell;
    cell.parse("$count(process)");
    EXPECT_EQ(cell.evalTable(b.data, 1), "130");
    EXPECT_EQ(cell.evalRecord(b.data, *b.data.findTable("process")->findRecord("0007"), 1), "0");
    EXPECT_TRUE(cell.values.empty());
}

// A new parse resets the malformed flag and the earlier tree. An empty CheckData is enough to
// evaluate a constant.
TEST(CellEvaluation, ReparsingReplacesTheEarlierCell) {
    CellDef cell;
    cell.parse("$count(process)+");
    EXPECT_TRUE(cell.malformed);
    cell.parse("7");
    EXPECT_FALSE(cell.malformed);
    EXPECT_EQ(cell.evalTable(CheckData{}, 1), "7");
}

}  // namespace
}  // namespace usorn
