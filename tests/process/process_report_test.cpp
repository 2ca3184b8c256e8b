/*
 * Checks the exact text that renderProcessTable writes for hand-built process sub-tables, one test
 * per view number, and the mapping from table id to view in processViewOf. A local helper builds a
 * MetricTable from an id, an isCollect flag, field names and keyed rows of name/value pairs.
 * render captures the output for one view as a string. The expected strings fix each view's
 * headings, separators, column widths and trailing newlines.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "collectors/process_report.h"
#include "engine/metric_def.h"

using namespace usorn;

namespace {

// Rows are added in the given order. Fields are set by name, so a field left out of a row is
// absent from that record.
std::unique_ptr<MetricTable> table(const std::string& id, int isCollect, const std::vector<std::string>& names,
                                   const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>& rows) {
    auto t = std::make_unique<MetricTable>();
    t->id = id;
    t->isCollect = static_cast<int16_t>(isCollect);
    t->fieldNames = names;
    for (const auto& [key, values] : rows) {
        auto r = std::make_unique<MetricRecord>();
        r->key = key;
        for (const auto& [name, value] : values) {
            auto f = std::make_unique<MetricField>();
            f->name = name;
            f->value = value;
            r->setField(std::move(f));
        }
        t->addRecord(std::move(r));
    }
    return t;
}

std::string render(const MetricTable& t, int view) {
    std::ostringstream out;
    renderProcessTable(out, t, view);
    return out.str();
}

}  // namespace

TEST(RenderProcessTable, ThreadViewWithAMissingContext) {
    auto t = table("ProcessThreads", 1, {"threadID", "createTime", "kernelTime", "usrTime", "stackImage", "contextImage"},
                   {{"0042", {{"threadID", "42"}, {"createTime", "2025-03-05 01:02:03"}, {"kernelTime", "0:00:00.010"},
                              {"usrTime", "0:00:01.500"}, {"stackImage", "00007f0000001000 main:1a"}}}});
    // A record without contextImage still gets its register heading, followed by an empty line.
    // Each thread's block ends with a blank line.
    EXPECT_EQ(render(*t, 0),
              "线程数：1\n"
              "线程ID：42,创建时间：2025-03-05 01:02:03,内核时间：0:00:00.010,用户时间：0:00:01.500\n"
              "寄存器信息：\n"
              "\n"
              "堆栈信息：\n"
              "00007f0000001000 main:1a\n"
              "\n");
}

TEST(RenderProcessTable, DumpViewIsTheTextForm) {
    auto t = table("procDump", 0, {"DumpFile"}, {{"0", {{"DumpFile", "/tmp/x.core"}}}});
    // The dump view writes each field as its name, a colon, a tab and its value.
    EXPECT_EQ(render(*t, 1), "DumpFile:\t/tmp/x.core\n");
}

TEST(RenderProcessTable, ModuleViewPadsSzModuleTo28AndOthersTo17) {
    auto t = table("ProcessModule", 1, {"modBaseAddr", "modEndAddr", "szModule", "szExePath"},
                   {{"0000", {{"modBaseAddr", "0000555555554000"}, {"modEndAddr", "0000555555560000"},
                              {"szModule", "模块.so"}, {"szExePath", "/usr/lib/模块.so"}}}});
    // Widths count display columns, with each CJK character taking two. So 模块.so is 7 columns,
    // padded with 21 blanks to 28, and /usr/lib/模块.so is 16, padded with 1 to 17. Each row starts
    // with its key and two blanks under the sequence heading.
    std::string expected = std::string("序号  ") + "modBaseAddr      " + "modEndAddr       " +
                           "szModule                    " + "szExePath        " + "\n" + "0000  " +
                           "0000555555554000 " + "0000555555560000 " + "模块.so" + std::string(28 - 7, ' ') +
                           "/usr/lib/模块.so" + std::string(17 - 16, ' ') + "\n";
    EXPECT_EQ(render(*t, 2), expected);
}

TEST(RenderProcessTable, LongerTextsAreWrittenWhole) {
    std::string path(40, 'p');
    auto t = table("procHandles", 1, {"Line"}, {{"0000", {{"Line", path}}}});
    // The 40-character value is wider than 17 and is written whole, neither padded nor cut. The
    // Line heading is still padded to 17.
    EXPECT_EQ(render(*t, 3), std::string("序号  Line             \n0000  ") + path + "\n");
}

TEST(RenderProcessTable, ViewOfSubTableIds) {
    EXPECT_EQ(processViewOf("ProcessThreads"), 0);
    EXPECT_EQ(processViewOf("procDump"), 1);
    EXPECT_EQ(processViewOf("ProcessModule"), 2);
    EXPECT_EQ(processViewOf("procHandles"), 3);
    // ProcessHeap has no view of its own.
    EXPECT_EQ(processViewOf("ProcessHeap"), -1);
}
