// Report templates and the workbooks written from them, read back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "data_builder.h"
#include "expr/report_file.h"
#include "expr/report_template.h"
#include "expr/report_writer.h"
#include "recording_notifier.h"
#include "xlsx_reader.h"

namespace usorn {
namespace {

namespace fs = std::filesystem;
using test::CellLook;
using test::DataBuilder;
using test::RecordingNotifier;
using test::XlsxReader;

// ARGB font and fill colours, as the reader returns them from the workbook styles.
constexpr const char* kRed = "FFFF0000";
constexpr const char* kGreen = "FF00DD00";

class ReportFiles : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(testing::TempDir()) / "usorn-report-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // Owner permissions are added back before removal, so permissions a test changed don't
        // stop remove_all.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir, ignored);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }

    fs::path dir;
};

// Loads a built-in template by number. Failures are recorded with EXPECT, so the caller still gets
// whatever was loaded, and any notifier message also fails the test.
ReportTemplate shippedTemplate(int number) {
    ReportTemplate report;
    RecordingNotifier notifier;
    EXPECT_TRUE(loadReportTemplate(number, report, notifier));
    EXPECT_TRUE(notifier.messages.empty());
    return report;
}

// A data set with 130 processes, two local disks and one removable disk,
// databases 1 to 6 (Number-typed ids) and one backup.
DataBuilder inspectionData(int processes) {
    // Each process record takes the next generated key. Their count drives the process total, and
    // each Handle of 10 adds to the handle total.
    DataBuilder b;
    for (int i = 0; i < processes; ++i) b.add("process", {{"Handle", "10"}});
    b.single("systeminfo", {{"Name", "HOST1"}, {"Vendor", "ACME"}, {"OS", "Linux"}});
    b.single("TotalPDH", {{"CPUUsage", "90"}, {"MEMFree", "500"}, {"DiskRateA", "12"}, {"DiskTimeI", "60"}});
    b.single("Win32_ComputerSystem", {{"TotalPhysicalMemory", "1000"}});
    // C: is 95% used (190000 of 200000) and E: is 50% used. D: has DriveType 2, so the disk group
    // leaves it out.
    b.add("Win32_LogicalDisk", {{"DeviceID", "C:"}, {"DriveType", "3"}, {"Size", "200000"}, {"FreeSpace", "10000"}});
    b.add("Win32_LogicalDisk", {{"DeviceID", "D:"}, {"DriveType", "2"}, {"Size", "1"}, {"FreeSpace", "1"}});
    b.add("Win32_LogicalDisk", {{"DeviceID", "E:"}, {"DriveType", "3"}, {"Size", "100"}, {"FreeSpace", "50"}});
    // dbid is set afterwards as a Number field, so the dbid>4 filter compares it numerically and
    // keeps only his (FULL) and lis (SIMPLE).
    for (int id = 1; id <= 6; ++id) {
        MetricRecord& db = b.add("UserDatabase", {{"name", id == 5 ? "his" : id == 6 ? "lis" : "sys"},
                                                  {"RecoveryModel", id == 5 ? "FULL" : "SIMPLE"}});
        DataBuilder::setText(db, "dbid", std::to_string(id), FieldNumber);
    }
    b.add("DBBackupSet", {{"DBName", "his"}, {"Type", "L"}});
    b.add("db_filesProc", {{"DBName", "his"}, {"FileName", "his_data"}, {"Size", "50"}, {"PhysicalName", "C:\\db\\his.mdf"}});
    return b;
}

// Reference of the first cell whose text is the given one, "" if none.
std::string refOf(const XlsxReader& book, const std::string& text) {
    // Scans row by row over rows 1 to 200 and columns A to H, so the topmost, then leftmost, match
    // wins.
    for (int r = 0; r < 200; ++r) {
        for (char c = 'A'; c <= 'H'; ++c) {
            const std::string ref = std::string(1, c) + std::to_string(r + 1);
            if (book.text(ref) == text) return ref;
        }
    }
    return {};
}

// Shifts only the column letter, so it works just for single-letter columns.
std::string rightOf(const std::string& ref, int steps = 1) {
    return std::string(1, static_cast<char>(ref[0] + steps)) + ref.substr(1);
}

// Parses everything after the first character as the row number and adds steps to it.
std::string below(const std::string& ref, int steps = 1) {
    return ref.substr(0, 1) + std::to_string(std::stoi(ref.substr(1)) + steps);
}

bool hasMerge(const XlsxReader& book, const std::string& range) {
    return std::find(book.merges.begin(), book.merges.end(), range) != book.merges.end();
}

// libxlsxwriter stores a width w as w plus the cell padding.
void expectWidth(const XlsxReader& book, int column, double width) {
    // floor drops the padding, so a stored width of 16 plus padding still compares equal to 16.
    ASSERT_TRUE(book.columnWidths.count(column)) << "column " << column;
    EXPECT_EQ(std::floor(book.columnWidths.at(column)), width) << "column " << column;
}

TEST(ShippedTemplates, LoadTheirItems) {
    ReportTemplate record = shippedTemplate(kInspectionReportTemplate);
    EXPECT_EQ(record.startColumn, 1);
    EXPECT_EQ(record.startRow, 1);
    EXPECT_EQ(record.widths, "");
    // The inspection template has 35 items, and all six groups carry four heading and four body
    // cells.
    ASSERT_EQ(record.items.size(), 35u);
    int groups = 0;
    for (const auto& item : record.items) {
        if (item->kind != RowItem::Group) continue;
        ++groups;
        const auto& group = static_cast<const GroupDef&>(*item);
        EXPECT_EQ(group.head.cells.size(), 4u) << group.data;
        EXPECT_EQ(group.body.cells.size(), 4u) << group.data;
    }
    EXPECT_EQ(groups, 6);
    // Item 21 is the signature row and item 17 the database group. Their positions fix the
    // template's item order.
    const auto& signature = static_cast<const TRDef&>(*record.items[21]);
    ASSERT_EQ(signature.kind, RowItem::Row);
    EXPECT_EQ(signature.height, 36);
    ASSERT_EQ(signature.cells.size(), 1u);
    EXPECT_EQ(signature.cells[0]->colspan, 4);
    // Five tabs, the first label, 16 spaces, the second label, then 22 spaces.
    EXPECT_EQ(signature.cells[0]->constText,
              "\t\t\t\t\t签字：" + std::string(16, ' ') + "日期：" + std::string(22, ' '));
    const auto& databases = static_cast<const GroupDef&>(*record.items[17]);
    EXPECT_EQ(databases.filterField, "dbid");
    EXPECT_EQ(databases.filterOp, GroupDef::FilterGreater);
    EXPECT_EQ(databases.filterValue, "4");
    EXPECT_EQ(databases.body.cells[1]->dataType, CellFloat);  // the heading's type
    EXPECT_EQ(databases.body.cells[1]->critical, "KEY3,FULL");

    // In the checklist template, item 12's third cell binds $V1 with a third part that selects the
    // record by Name.
    ReportTemplate checklist = shippedTemplate(kChecklistTemplate);
    EXPECT_EQ(checklist.widths, "16,16,16,39");
    EXPECT_EQ(checklist.items.size(), 23u);
    const auto& memory = static_cast<const TRDef&>(*checklist.items[12]);
    EXPECT_EQ(memory.cells[2]->variables.at("$V1").third, "Name=min server memory (MB)");
}

// Text that is not well-formed XML makes loading fail, with exactly one message: the text itself.
TEST(TemplateLoading, RejectsTextThatIsNotXmlWithAMessage) {
    ReportTemplate report;
    RecordingNotifier notifier;
    EXPECT_FALSE(loadReportTemplateText("<report><title>", report, notifier));
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(notifier.messages[0], "<report><title>");
}

// The offset is read only from exactly two comma-separated pieces, and spaces are allowed. Any
// other shape leaves both at 0. The unknown <other/> element is skipped, leaving two items. The
// group without a tbody is kept, and height 0 stays 0.
TEST(TemplateLoading, ReadsOffsetOnlyFromTwoPiecesAndKeepsIncompleteGroups) {
    struct OffsetCase {
        const char* offset;
        int column;
        int row;
    } cases[] = {{"1,1", 1, 1}, {"3, 7", 3, 7}, {"1,2,3", 0, 0}, {"5", 0, 0}, {"", 0, 0}};
    for (const auto& c : cases) {
        ReportTemplate report;
        RecordingNotifier notifier;
        ASSERT_TRUE(loadReportTemplateText(std::string("<report offset=\"") + c.offset +
                                               "\"><group data=\"t\"><thead/></group><other/>"
                                               "<title height=\"0\">x</title></report>",
                                           report, notifier));
        EXPECT_EQ(report.startColumn, c.column) << c.offset;
        EXPECT_EQ(report.startRow, c.row) << c.offset;
        ASSERT_EQ(report.items.size(), 2u);
        EXPECT_TRUE(static_cast<const GroupDef&>(*report.items[0]).head.cells.empty());
        EXPECT_EQ(report.items[1]->height, 0);
    }
}

// A filter is a field, one of > < =, and a value. Number fields compare numerically under > and <.
// Text fields compare as text, so "10" > "4" fails but "5" > "4" passes. = compares text even for
// numbers, so 3.0 is not 3. A missing field passes only the empty "dbid=". A filter without an
// operator, or with two, rejects the record.
TEST(GroupFilter, ComparesAsTheFilterSays) {
    struct FilterCase {
        const char* filter;
        const char* value;  // nullptr: field missing
        FieldType type;
        bool passes;
    } cases[] = {
        {"", nullptr, FieldText, true},         {"dbid>4", "5", FieldNumber, true},
        {"dbid>4", "10", FieldNumber, true},    {"dbid>4", "4", FieldNumber, false},
        {"dbid>4", "1", FieldNumber, false},    {"dbid>4", "10", FieldText, false},
        {"dbid>4", "5", FieldText, true},       {"dbid>4", nullptr, FieldNumber, false},
        {"dbid < 4", "3", FieldNumber, true},   {"dbid<4", "4", FieldNumber, false},
        {"dbid = 3", "3", FieldNumber, true},   {"dbid=3", "3.0", FieldNumber, false},
        {"dbid=", nullptr, FieldText, true},    {"dbid", "3", FieldNumber, false},
        {"a=b>c", nullptr, FieldText, false},
    };
    for (const auto& c : cases) {
        ReportTemplate report;
        RecordingNotifier notifier;
        ASSERT_TRUE(loadReportTemplateText(std::string("<report><group data=\"t\" filter=\"") + c.filter +
                                               "\"><thead/><tbody/></group></report>",
                                           report, notifier));
        MetricRecord record;
        // A null value leaves the record with no dbid field at all.
        if (c.value) DataBuilder::setText(record, "dbid", c.value, c.type);
        EXPECT_EQ(groupFilterMatches(static_cast<const GroupDef&>(*report.items[0]), record), c.passes)
            << c.filter << " on " << (c.value ? c.value : "(missing)");
    }
}

TEST_F(ReportFiles, InspectionRecordSheetLaysOutTitlesRowsAndGroups) {
    ReportTemplate report = shippedTemplate(kInspectionReportTemplate);
    DataBuilder b = inspectionData(130);
    const SettingsMap settings{{"hospital", "第一医院"}, {"product", "急诊"}};
    // The settings map supplies the values shown behind "$cfg" cells. A key the map lacks, checked
    // at C4, yields empty text.
    ASSERT_TRUE(writeReport(path("r.xlsx"), report, b.data, settings));

    XlsxReader book;
    ASSERT_TRUE(book.open(path("r.xlsx")));
    EXPECT_EQ(book.sheetName, "Sheet1");
    // Default widths from column B.
    expectWidth(book, 1, 16);
    expectWidth(book, 2, 28);
    expectWidth(book, 3, 16);
    expectWidth(book, 4, 28);
    EXPECT_FALSE(book.columnWidths.count(0));

    // Centred title on white, merged over B2:E2, 16 points high.
    EXPECT_TRUE(hasMerge(book, "B2:E2"));
    CellLook title = *book.cell("B2");
    EXPECT_EQ(title.text, "巡检记录单");
    EXPECT_TRUE(title.bold);
    EXPECT_TRUE(title.centred);
    EXPECT_EQ(title.fillColor, "FFFFFFFF");
    // rowHeights is keyed by zero-based row, so row 2 is index 1.
    EXPECT_EQ(book.rowHeights.at(1), 16);

    // Settings behind "$cfg", a fixed row with the cell format.
    EXPECT_EQ(book.text("C3"), "第一医院");
    EXPECT_EQ(book.text("E3"), "急诊");
    EXPECT_EQ(book.text("C4"), "");
    CellLook label = *book.cell("B3");
    EXPECT_EQ(label.text, "医院名称");
    EXPECT_TRUE(label.bordered);
    EXPECT_EQ(label.fontColor, "");

    // Grey section title.
    CellLook section = *book.cell("B5");
    EXPECT_EQ(section.text, "系统概况");
    EXPECT_EQ(section.fillColor, "FFDCDCDC");
    EXPECT_TRUE(hasMerge(book, "B5:E5"));
    EXPECT_EQ(book.text("C7"), "HOST1");

    // Totals: CPU 90 >= 85 red, memory 50% green, 130 processes red.
    EXPECT_EQ(book.text("C10"), "90.00");
    EXPECT_EQ(book.cell("C10")->fontColor, kRed);
    // 50% comes from MEMFree 500 of TotalPhysicalMemory 1000.
    EXPECT_EQ(book.text("E10"), "50.00");
    EXPECT_EQ(book.cell("E10")->fontColor, kGreen);
    EXPECT_EQ(book.text("C11"), "130");
    EXPECT_EQ(book.cell("C11")->fontColor, kRed);
    // 1300 matches 130 process records with Handle 10 each. This cell has no colour rule, so its
    // font colour is empty.
    EXPECT_EQ(book.text("C12"), "1300");
    EXPECT_EQ(book.cell("C12")->fontColor, "");
    EXPECT_EQ(book.text("E12"), "0");  // no netstat table

    // Disk group: headings, then the two local disks in key order.
    const std::string disks = refOf(book, "盘符");
    // Disk headings land on row 17, with one row per local disk right below.
    ASSERT_EQ(disks, "B17");
    EXPECT_EQ(book.text("B18"), "C:");
    EXPECT_EQ(book.text("C18"), "200000.00");
    EXPECT_EQ(book.text("E18"), "95.00");
    EXPECT_EQ(book.cell("E18")->fontColor, kRed);
    EXPECT_EQ(book.text("B19"), "E:");
    EXPECT_EQ(book.cell("E19")->fontColor, kGreen);
    EXPECT_EQ(book.text("B20"), "数据库情况");

    // Databases above id 4 only.
    EXPECT_EQ(book.text("B21"), "名称");
    EXPECT_EQ(book.text("B22"), "his");
    EXPECT_EQ(book.cell("C22")->fontColor, kGreen);
    EXPECT_EQ(book.text("B23"), "lis");
    EXPECT_EQ(book.cell("C23")->fontColor, kRed);
    EXPECT_EQ(book.text("B24"), "数据库备份检查");
    // his has one DBBackupSet record and shows 1 in green. lis has none and shows 0 in red.
    EXPECT_EQ(book.text("D26"), "1");
    EXPECT_EQ(book.cell("D26")->fontColor, kGreen);
    EXPECT_EQ(book.text("D27"), "0");
    EXPECT_EQ(book.cell("D27")->fontColor, kRed);

    // The signature row spans four columns and is 36 points high.
    const std::string signature = below(refOf(book, "客户确认："));
    EXPECT_TRUE(hasMerge(book, signature + ":" + rightOf(signature, 3)));
    // rowHeights is zero-based, so the sheet row number is reduced by one.
    EXPECT_EQ(book.rowHeights.at(std::stoi(signature.substr(1)) - 1), 36);
    EXPECT_EQ(book.text(signature).substr(0, 5), "\t\t\t\t\t");

    // Groups without a table: one merged "no data" row.
    const std::string slow = below(refOf(book, "慢SQL by逻辑读"));
    EXPECT_EQ(book.text(slow), "no data");
    EXPECT_TRUE(hasMerge(book, slow + ":" + rightOf(slow, 3)));
    EXPECT_TRUE(book.cell(slow)->bordered);

    // Database files: KEY2 with C:\ alarms on drive C.
    const std::string files = below(refOf(book, "数据库文件"), 2);
    EXPECT_EQ(book.text(files), "his");
    EXPECT_EQ(book.cell(rightOf(files, 2))->fontColor, kRed);  // 50 <= 100
    EXPECT_EQ(book.cell(rightOf(files, 3))->fontColor, kRed);
}

// The checklist with 80 processes shows the count in green. C: free space of 10000 shows in red.
TEST_F(ReportFiles, ProcessCountIsGreenBelowTheThreshold) {
    ReportTemplate report = shippedTemplate(kChecklistTemplate);
    DataBuilder b = inspectionData(80);
    ASSERT_TRUE(writeReport(path("c.xlsx"), report, b.data, {}));
    XlsxReader book;
    ASSERT_TRUE(book.open(path("c.xlsx")));
    expectWidth(book, 1, 16);
    expectWidth(book, 2, 16);
    expectWidth(book, 3, 16);
    expectWidth(book, 4, 39);
    const std::string processes = rightOf(refOf(book, "运行进程"));
    EXPECT_EQ(book.text(processes), "80");
    EXPECT_EQ(book.cell(processes)->fontColor, kGreen);
    const std::string free = rightOf(refOf(book, "C:盘空闲空间(Mb)"));
    EXPECT_EQ(book.text(free), "10000");
    EXPECT_EQ(book.cell(free)->fontColor, kRed);
}

// The offset 2,3 puts the first cell at column C, row 4. The empty middle piece of "10,,20" is
// skipped, so 20 lands on column 3.
TEST_F(ReportFiles, GroupsWithoutMatchingRecordsWriteOnlyTheirHeadings) {
    const char* xml = R"(<report offset="2,3" widths="10,,20">
  <title height="20">T</title>
  <group data="UserDatabase" filter="dbid&gt;4">
    <thead><td>id</td><td dataType="int">n</td></thead>
    <tbody><td>$text(UserDatabase,dbid)</td><td critical="GT,1">$value(UserDatabase,dbid)</td></tbody>
  </group>
  <group data="missing"><thead><td>x</td></thead><tbody><td>y</td></tbody></group>
  <tr><td colspan="1">one</td><td colspan="2">two</td></tr>
</report>)";
    ReportTemplate report;
    RecordingNotifier notifier;
    ASSERT_TRUE(loadReportTemplateText(xml, report, notifier));
    DataBuilder b;
    // None of the ids 1 to 4 passes dbid>4.
    for (int id = 1; id <= 4; ++id) DataBuilder::setText(b.add("UserDatabase", {}), "dbid", std::to_string(id), FieldNumber);
    ASSERT_TRUE(writeReport(path("g.xlsx"), report, b.data, {}));

    XlsxReader book;
    ASSERT_TRUE(book.open(path("g.xlsx")));
    expectWidth(book, 2, 10);
    expectWidth(book, 3, 20);
    // The title goes on row 4, headings on row 5, a single "no data" row merged C6:F6 on row 6,
    // and the tr on row 7. Colspan 1 adds no merge, and colspan 2 merges D7:E7, for three merges
    // in all.
    EXPECT_EQ(book.text("C4"), "T");
    EXPECT_EQ(book.rowHeights.at(3), 20);
    EXPECT_EQ(book.text("C5"), "id");
    EXPECT_EQ(book.text("D5"), "n");
    EXPECT_EQ(book.text("C6"), "no data");
    EXPECT_TRUE(hasMerge(book, "C6:F6"));
    EXPECT_EQ(book.text("C7"), "one");
    EXPECT_EQ(book.text("D7"), "two");
    EXPECT_TRUE(hasMerge(book, "D7:E7"));
    EXPECT_FALSE(hasMerge(book, "C7:C7"));
    EXPECT_EQ(book.merges.size(), 3u);
}

TEST_F(ReportFiles, FailedWritesLeaveNoWorkbookBehind) {
    ReportTemplate report = shippedTemplate(kChecklistTemplate);
    DataBuilder b = inspectionData(1);

    // Writing fails both when the folder is missing and when the target path is a directory.
    EXPECT_FALSE(writeReport(path("no/such/dir/r.xlsx"), report, b.data, {}));
    EXPECT_FALSE(writeReport(dir.string(), report, b.data, {}));

    const std::string locked = path("locked.xlsx");
    std::ofstream(locked) << "old";
    // Once the file is read-only, the write fails. The old file keeps its content and is not
    // turned into a workbook.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read);
    EXPECT_FALSE(writeReport(locked, report, b.data, {}));
    EXPECT_EQ(XlsxReader::member(locked, "xl/workbook.xml"), "");
    std::ifstream in(locked);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "old");

    const std::string replaced = path("replaced.xlsx");
    std::ofstream(replaced) << "old";
    // An existing writable file is replaced by a readable workbook.
    EXPECT_TRUE(writeReport(replaced, report, b.data, {}));
    XlsxReader book;
    EXPECT_TRUE(book.open(replaced));

    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        (void)entry;
        ++files;
    }
    // Only locked.xlsx and replaced.xlsx remain, so no failed or finished write leaves another
    // file behind.
    EXPECT_EQ(files, 2u);  // no temporary file left
}

TEST(ReportFileName, JoinsComputerNameKindAndDate) {
    DataBuilder b;
    std::tm day{};
    day.tm_year = 2026 - 1900;
    // tm_mon counts from zero, and noon keeps mktime's handling of daylight saving from moving the
    // day.
    day.tm_mon = 11;
    day.tm_mday = 13;
    day.tm_hour = 12;
    const std::time_t when = std::mktime(&day);
    // Without systeminfo the name part is empty, and the false flag picks "_Report".
    EXPECT_EQ(reportFileName(b.data, false, when), "_Report20261213.xlsx");
    b.single("systeminfo", {{"Name", "../HOST\\1"}});
    // In the name, '/' and '\' each become '_' while dots stay, and the true flag picks
    // "_CheckList".
    EXPECT_EQ(reportFileName(b.data, true, when), ".._HOST_1_CheckList20261213.xlsx");
}

}  // namespace
}  // namespace usorn
