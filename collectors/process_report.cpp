/*
 * Writes a process sub-table as text in one of four layouts. The layout number comes from
 * processViewOf's mapping of the table id.
 */
#include "collectors/process_report.h"

#include "engine/text_codec.h"

namespace usorn {

namespace {

// Writes a count line, then for each thread one line of its id and times, followed by the register
// block, the stack block and a blank line.
void renderThreads(std::ostream& out, const MetricTable& t) {
    out << "线程数：" << t.records.size() << '\n';
    for (const auto& [key, r] : t.records) {
        out << "线程ID：" << r->valueOf("threadID") << ",创建时间：" << r->valueOf("createTime") << ",内核时间："
            << r->valueOf("kernelTime") << ",用户时间：" << r->valueOf("usrTime") << '\n';
        out << "寄存器信息：" << '\n' << r->valueOf("contextImage") << '\n';
        out << "堆栈信息：" << '\n' << r->valueOf("stackImage") << '\n';
        out << '\n';
    }
}

// Module names get a wider 28-column cell; every other column is 17.
size_t columnWidth(const std::string& fieldName) { return fieldName == "szModule" ? 28 : 17; }

// The header row starts with a 6-wide index column and then each field name. Each row repeats that
// order with the record key first, so cells line up under their names.
void renderColumns(std::ostream& out, const MetricTable& t) {
    out << gbPadRight("序号", 6);
    for (const std::string& name : t.fieldNames) out << gbPadRight(name, columnWidth(name));
    out << '\n';
    for (const auto& [key, r] : t.records) {
        out << gbPadRight(key, 6);
        for (const std::string& name : t.fieldNames) out << gbPadRight(r->valueOf(name), columnWidth(name));
        out << '\n';
    }
}

}  // namespace

// Unknown view numbers, such as -1 from processViewOf, write nothing.
void renderProcessTable(std::ostream& out, const MetricTable& table, int view) {
    switch (view) {
        case 0: renderThreads(out, table); break;
        case 1: table.writeText(out); break;
        case 2:
        case 3: renderColumns(out, table); break;
        default: break;
    }
}

int processViewOf(const std::string& tableId) {
    if (tableId == "ProcessThreads") return 0;
    if (tableId == "procDump") return 1;
    if (tableId == "ProcessModule") return 2;
    if (tableId == "procHandles") return 3;
    return -1;
}

}  // namespace usorn
