/*
 * Tests how CMonData reads a monitor log: a first line with total memory, then blocks opened by a
 * "date time name" header. TotalPDH lines are kept trimmed, with the header's time. Netstat blocks
 * shrink to a count of their lines, and other blocks add nothing to either list. load reads a file
 * and loadText a string. pdhSample then turns one TotalPDH line into chart values.
 */
#include "monitor/mon_data.h"

#include <gtest/gtest.h>

#include "../engine/temp_dir.h"
#include "monitor/mon_summary.h"

namespace usorn {
namespace {

using test::TempDir;
using test::writeFile;

// Rewrites every \n of text as end, so one fixture serves each line-end style.
std::string lineEnds(const std::string& text, const std::string& end) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += end;
        else
            out += c;
    }
    return out;
}

// The first TotalPDH line ends in ",\t" and the second is padded with spaces. The expected lines
// show whitespace trimmed and the trailing comma kept.
const std::string kFile =
    "16303\n"
    "2024-05-01 10:00:03 netstat\n"
    "0000,TCP,0.0.0.0:22,0.0.0.0:0,LISTENING,812\n"
    "0001,TCP,10.0.0.1:80,10.0.0.2:5000,ESTABLISHED,900\n"
    "2024-05-01 10:00:03 TotalPDH\n"
    "0,12.50,87.50,1,2,4096,\t\n"
    "2024-05-01 10:00:04 Win32_LogicalDisk\n"
    "0000,C:,3,100,200\n"
    "2024-05-01 10:00:05 logspace\n"
    "0000,master,10,5\n"
    "\n"
    "2024-05-01 10:00:33 TotalPDH\n"
    "  0,50.00,50.00,1,2,2048  \n";

// connections is 2 because the netstat block has two data lines; sampleTime is the time part of
// the block header.
void expectContents(const CMonData& data) {
    EXPECT_EQ(data.totalMemory, 16303.0);
    ASSERT_EQ(data.pdhItems.size(), 2u);
    ASSERT_EQ(data.netstatItems.size(), 1u);
    auto* first = dynamic_cast<TotalPDHDataItem*>(data.pdhItems[0].get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, "TotalPDH");
    EXPECT_EQ(first->sampleTime, "10:00:03");
    EXPECT_EQ(first->line, "0,12.50,87.50,1,2,4096,");
    auto* second = dynamic_cast<TotalPDHDataItem*>(data.pdhItems[1].get());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->sampleTime, "10:00:33");
    EXPECT_EQ(second->line, "0,50.00,50.00,1,2,2048");
    auto* netstat = dynamic_cast<NetstatDataItem*>(data.netstatItems[0].get());
    ASSERT_NE(netstat, nullptr);
    EXPECT_EQ(netstat->name, "netstat");
    EXPECT_EQ(netstat->connections, 2);
}

class MonDataLineEnds : public testing::TestWithParam<const char*> {};

TEST_P(MonDataLineEnds, ReadsTheSameWhateverTheLineEnd) {
    TempDir dir;
    std::string path = dir.file("monData2024-05-01.log");
    writeFile(path, lineEnds(kFile, GetParam()));
    CMonData data;
    ASSERT_TRUE(data.load(path));
    expectContents(data);
}

// "\r\r\n" shows that a doubled carriage return still reads as a single line end.
INSTANTIATE_TEST_SUITE_P(Ends, MonDataLineEnds, testing::Values("\n", "\r\n", "\r\r\n"));

TEST(MonData, NetstatBlockCountsEveryDataLine) {
    std::string text = "100\r\n2024-05-01 10:00:03 netstat\r\n";
    for (int i = 0; i < 57; ++i) text += "x\r\n";
    CMonData data;
    data.loadText(text);
    ASSERT_EQ(data.netstatItems.size(), 1u);
    EXPECT_EQ(dynamic_cast<NetstatDataItem&>(*data.netstatItems[0]).connections, 57);
}

// A header of only date and time closes the open block, so "0,2" is dropped; the unknown name
// other likewise drops "0,4".
TEST(MonData, LinesOutsideAKnownBlockAreIgnored) {
    CMonData data;
    data.loadText(
        "2024-05-01 10:00:03 TotalPDH\n"  // no memory line: the year is taken
        "0,1\n"
        "2024-05-01 10:00:04\n"  // too few parts: no current block
        "0,2\n"
        "2024-05-01 10:00:05 TotalPDH\n"
        "0,3\n"
        "2024-05-01 10:00:06 other\n"
        "0,4\n");
    EXPECT_EQ(data.totalMemory, 2024.0);
    ASSERT_EQ(data.pdhItems.size(), 1u);
    EXPECT_EQ(dynamic_cast<TotalPDHDataItem&>(*data.pdhItems[0]).line, "0,3");
    EXPECT_EQ(dynamic_cast<TotalPDHDataItem&>(*data.pdhItems[0]).sampleTime, "10:00:05");
}

// A data line of 200001 bytes is kept whole, and the unterminated "last" still counts as one
// netstat line.
TEST(MonData, LinesLongerThanTheReadBufferAndALastLineWithoutEnd) {
    TempDir dir;
    std::string longLine = "0" + std::string(200000, '7');
    std::string text = "8000\r\n2024-05-01 10:00:03 TotalPDH\r\n" + longLine + "\r\n2024-05-01 10:00:04 netstat\r\nlast";
    writeFile(dir.file("m.log"), text);
    CMonData data;
    ASSERT_TRUE(data.load(dir.file("m.log")));
    ASSERT_EQ(data.pdhItems.size(), 1u);
    EXPECT_EQ(dynamic_cast<TotalPDHDataItem&>(*data.pdhItems[0]).line, longLine);
    ASSERT_EQ(data.netstatItems.size(), 1u);
    EXPECT_EQ(dynamic_cast<NetstatDataItem&>(*data.netstatItems[0]).connections, 1);
}

// A failed open returns false and leaves the data loaded earlier untouched.
TEST(MonData, UnopenableFileKeepsThePreviousContents) {
    TempDir dir;
    CMonData data;
    data.loadText(kFile);
    EXPECT_FALSE(data.load(dir.file("none.log")));
    expectContents(data);
}

TEST(MonData, LoadReplacesThePreviousContents) {
    CMonData data;
    data.loadText(kFile);
    // Loading again starts from empty: "abc" gives no memory total and no items.
    data.loadText("abc\n");
    EXPECT_EQ(data.totalMemory, 0.0);
    EXPECT_TRUE(data.pdhItems.empty());
    EXPECT_TRUE(data.netstatItems.empty());
}

TEST(MonSummary, TakesTheViewersValuesOfATotalPdhLine) {
    TotalPDHDataItem item;
    item.sampleTime = "10:00:03";
    // key, then 27 counters: CPUUsage is v[1], MEMFree v[5], DiskRateA v[23],
    // TCPSegmentsPS v[24].
    std::vector<std::string> v(28, "0");
    v[1] = "12.50";
    v[5] = "4096";
    v[23] = "300.25";
    v[24] = "12";
    for (size_t i = 0; i < v.size(); ++i) item.line += (i ? "," : "") + v[i];
    auto sample = pdhSample(item, 16303);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->time, "10:00:03");
    EXPECT_DOUBLE_EQ(sample->processor, 12.5);
    // memoryInUse is the given total minus MEMFree: 16303 - 4096 = 12207.
    EXPECT_DOUBLE_EQ(sample->memoryInUse, 16303 - 4096);
    EXPECT_DOUBLE_EQ(sample->disk, 300.25);
    EXPECT_DOUBLE_EQ(sample->segments, 12);

    // A line of only four fields yields no sample.
    item.line = "0,1,2,3";
    EXPECT_FALSE(pdhSample(item, 16303));
}

}  // namespace
}  // namespace usorn
