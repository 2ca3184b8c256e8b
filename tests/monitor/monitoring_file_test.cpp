/*
 * Checks how a metric table is appended to a daily monitoring data file. monitoringFilePath names
 * the file by the local date of a moment. appendMonitoringBlock writes a header line of creation
 * time and table id, then one comma-joined row per record, ending every line with CRLF. A
 * caller-held memory string caches the memory line that opens each new file: the lookup callback
 * is asked once, and later files reuse its answer.
 */
#include "monitor/monitoring_file.h"

#include <gtest/gtest.h>

#include <memory>

#include "../engine/temp_dir.h"
#include "engine/check_data.h"

namespace usorn {
namespace {

using test::readFile;
using test::TempDir;

// Builds a moment from local calendar fields. A tm_isdst of -1 lets mktime decide whether daylight
// saving applies, so the hour is kept as given.
std::time_t localTime(int year, int month, int day, int hour) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Fields are set by name, so a name absent from values leaves no field in the record, and the
// writer then emits an empty value for that column.
void addRow(MetricTable& table, const std::string& key, std::vector<std::pair<std::string, std::string>> values) {
    auto record = std::make_unique<MetricRecord>();
    record->key = key;
    for (auto& [name, value] : values) {
        auto field = std::make_unique<MetricField>();
        field->name = name;
        field->value = value;
        record->setField(std::move(field));
    }
    table.addRecord(std::move(record));
}

// With isCollect 0 the expected row begins with 0 rather than the record key 0000, as the first
// test shows.
MetricTable pdhTable() {
    MetricTable table;
    table.id = "TotalPDH";
    table.isCollect = 0;
    table.fieldNames = {"CPUUsage", "CPUIdle", "MEMFree"};
    table.createTime = "2024-05-01 10:00:03";
    addRow(table, "0000", {{"CPUUsage", "12.50"}, {"CPUIdle", "87.50"}, {"MEMFree", "4096"}});
    return table;
}

MetricTable netstatTable() {
    MetricTable table;
    table.id = "netstat";
    table.isCollect = 1;
    table.fieldNames = {"Protocol", "Local", "Remote", "State", "PID"};
    table.createTime = "2024-05-01 10:00:04";
    // A comma inside a value is written as it is; a missing field is empty.
    addRow(table, "0001", {{"Protocol", "TCP"}, {"Local", "10.0.0.1:80"}, {"Remote", "a,b"}, {"State", "ESTABLISHED"}});
    // Added after key 0001, yet the expected file lists 0000 first, so rows come out ordered by
    // key.
    addRow(table, "0000", {{"Protocol", "TCP"}, {"Local", "0.0.0.0:22"}, {"Remote", "0.0.0.0:0"},
                           {"State", "LISTENING"}, {"PID", "812"}});
    return table;
}

// Hours 23 and 0 sit at the edges of the day, where a date taken in another zone could differ from
// the local one.
TEST(MonitoringFile, NameIsTheLocalDateOfTheMoment) {
    EXPECT_EQ(monitoringFilePath("/opt/usorn", localTime(2024, 5, 1, 23)), "/opt/usorn/monData2024-05-01.log");
    EXPECT_EQ(monitoringFilePath("/opt/usorn", localTime(2024, 12, 31, 0)), "/opt/usorn/monData2024-12-31.log");
}

TEST(MonitoringFile, FirstBlockOfTheDayStartsWithTheMemoryLineLaterBlocksOnlyAppend) {
    TempDir dir;
    std::string path = dir.file("monData2024-05-01.log");
    std::string memory;
    int lookups = 0;
    // Counts calls so the test can prove the memory line is looked up only once across three
    // appends.
    auto lookup = [&lookups] {
        ++lookups;
        return std::string("16303");
    };
    ASSERT_TRUE(appendMonitoringBlock(path, memory, pdhTable(), lookup));
    ASSERT_TRUE(appendMonitoringBlock(path, memory, netstatTable(), lookup));
    EXPECT_EQ(lookups, 1);
    // The cache keeps the line with its CRLF, ready to be written as the first line of a file.
    EXPECT_EQ(memory, "16303\r\n");
    EXPECT_EQ(readFile(path),
              "16303\r\n"
              "2024-05-01 10:00:03 TotalPDH\r\n"
              "0,12.50,87.50,4096\r\n"
              "2024-05-01 10:00:04 netstat\r\n"
              "0000,TCP,0.0.0.0:22,0.0.0.0:0,LISTENING,812\r\n"
              "0001,TCP,10.0.0.1:80,a,b,ESTABLISHED,\r\n");

    // The cached line starts the next new file without another lookup.
    std::string next = dir.file("monData2024-05-02.log");
    ASSERT_TRUE(appendMonitoringBlock(next, memory, pdhTable(), lookup));
    EXPECT_EQ(lookups, 1);
    // Only the first seven bytes, 16303 plus CRLF, are compared; the rest is the block already
    // checked above.
    EXPECT_EQ(readFile(next).substr(0, 7), "16303\r\n");
}

TEST(MonitoringFile, UnknownMemoryStartsTheFileWithTheBlockHeader) {
    TempDir dir;
    std::string path = dir.file("m.log");
    std::string memory;
    // An empty lookup result means no memory line, so the file opens directly with the block
    // header.
    ASSERT_TRUE(appendMonitoringBlock(path, memory, pdhTable(), [] { return std::string(); }));
    EXPECT_EQ(readFile(path), "2024-05-01 10:00:03 TotalPDH\r\n0,12.50,87.50,4096\r\n");
}

TEST(MonitoringFile, UnopenableFileLosesTheTable) {
    TempDir dir;
    std::string memory = "1\r\n";
    // Memory already holds a line, so no lookup is passed. The missing subdirectory leaves the
    // file unopenable, and the block is dropped with false.
    EXPECT_FALSE(appendMonitoringBlock(dir.file("missing/m.log"), memory, pdhTable(), nullptr));
}

}  // namespace
}  // namespace usorn
