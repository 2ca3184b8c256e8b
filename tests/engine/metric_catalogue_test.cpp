// The metric catalogue carried in the six "MDF" resources: it loads cleanly,
// and every definition has the kind, rows, parser, fields and scripts the
// collectors rely on.
#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/check_data.h"
#include "engine/metric_catalogue.h"
#include "platform/resources.h"

namespace usorn {
namespace {

// Notifier that only records the text of each message, so a test can check after a load whether
// anything was reported through it.
class RecordingNotifier : public INotifier {
public:
    // Filled in call order by showMessage; it stays empty when the loader reports nothing through
    // the notifier.
    std::vector<std::string> messages;
    void showMessage(const std::string& text) override { messages.push_back(text); }
};

// Loads the full catalogue once per test binary through a function-local static, so every
// parameterized case shares one MetricDefs instead of reloading all six resources. Initialization
// of the static runs once even if tests ran concurrently.
const MetricDefs& catalogue() {
    static const MetricDefs defs = [] {
        MetricDefs d;
        RecordingNotifier notifier;
        // The return value and any collected messages are dropped here;
        // LoadsWithoutAnyMessageOrDiagnostic checks both on its own fresh load.
        loadMetricCatalogue(d, notifier);
        return d;
    }();
    return defs;
}

// Runs of white space as one blank, without leading or trailing blanks: how
// a statement spread over indented lines reads to the database server.
std::string collapseBlanks(const std::string& text) {
    std::string out;
    // blank records that white space was seen since the last kept character; it becomes one space
    // only when the next non-blank arrives, which is what drops trailing blanks.
    bool blank = false;
    for (char c : text) {
        // Only these four characters count as white space; a form feed or any other character is
        // copied through unchanged.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            blank = true;
            continue;
        }
        // The out.empty() check drops leading blanks. For "\n  SELECT  a\n" the first run is
        // skipped because nothing is kept yet, the inner run becomes one space, and the final
        // newline is never followed by a character, giving "SELECT a".
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// Loads into a fresh MetricDefs rather than catalogue() so that the return value, the notifier and
// anything written to standard error during this one load can all be observed.
TEST(MetricCatalogue, LoadsWithoutAnyMessageOrDiagnostic) {
    MetricDefs defs;
    RecordingNotifier notifier;
    // CaptureStderr is an internal googletest helper and must be paired with GetCapturedStderr;
    // whatever the loader writes to standard error in between ends up in errors.
    testing::internal::CaptureStderr();
    bool ok = loadMetricCatalogue(defs, notifier);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(notifier.messages.empty());
    EXPECT_EQ(errors, "");
    // 52 is the total over all six resources and equals the length of kCases, so a definition
    // added to or dropped from any resource changes both counts.
    EXPECT_EQ(defs.size(), 52u);
}

TEST(MetricCatalogue, ResourcesAreUtf8AndSaySo) {
    // The six MDF resource numbers, in the same order EachResourceHoldsItsOwnDefinitions walks
    // them.
    for (int number : {156, 157, 158, 159, 240, 160}) {
        std::optional<std::string_view> text = findResource("MDF", number);
        ASSERT_TRUE(text) << number;
        // Compares the first 38 bytes, the exact length of the declaration literal, so a
        // byte-order mark or any blank before the declaration fails this check.
        EXPECT_EQ(text->substr(0, 38), R"(<?xml version="1.0" encoding="UTF-8"?>)") << number;
    }
}

// One row of the expected catalogue: the definition's own attributes, plus one field picked by
// index at and checked in full.
struct CatalogueCase {
    // Resource number the definition must be loaded from; only EachResourceHoldsItsOwnDefinitions
    // reads it, MatchesTheCatalogue does not.
    int resource;
    const char* id;
    MetricKind kind;
    // The rows column of kCases; compared with MetricDef::isCollect.
    int isCollect;
    // idnum is 1 only on the process counter set row.
    int idnum;
    // Only the two security WMI rows carry a subtype, sec and sec2.
    const char* subtype;
    const char* desc;
    const char* script;  // null: the statement is checked by SqlStatements
    // Empty for the PDH, WMI, SQL, process and scheduler kinds in this table; command and path
    // rows name KeyValue, KeyValue2, Table or Line.
    const char* parser;
    // Nonzero only on the netstat, fltmc, Handles and procHandles command rows.
    int skip;
    // Compared with exitCodeChecked; procDump is the one row with 0.
    int exitCodeChecked;
    // Expected counts of parameters and fields; only the event log row declares a parameter.
    size_t params;
    size_t fields;
    // One field, by position.
    size_t at;
    const char* name;
    FieldType type;
    int factor;
    const char* unit;
    // Expected FieldDef::script of the chosen field: a line label for KeyValue-parsed commands, a
    // counter path for PDH sets, and empty on the other rows here.
    const char* fieldScript;
};

// One-letter aliases keep the type column of kCases and of the TotalPDH table narrow.
constexpr FieldType T = FieldText;
constexpr FieldType N = FieldNumber;
constexpr FieldType P = FieldPercent;

// clang-format off
const CatalogueCase kCases[] = {
    // res id                          kind      rows idn sub     desc                          script                                  parser      skip chk par fld  at name                      type factor    unit    field script
    {156, "systeminfo",               KindCmd,  0, 0, "",     "系统信息",                    "systeminfo.exe",                        "KeyValue",  0, 1, 0, 20, 13, "TotalPhysicalMemory",     T, 1,       "Mb",   "物理内存总量:"},
    {156, "netstat",                  KindCmd,  1, 0, "",     "网络连接信息",                "netstat.exe -ano",                      "Table",     4, 1, 0, 5,  4,  "PID",                     T, 1,       "",     ""},
    {156, "fltmc",                    KindCmd,  1, 0, "",     "微型筛选器(需要超级用户权限)", "fltmc.exe",                             "Table",     3, 1, 0, 4,  3,  "framework",               T, 1,       "",     ""},
    {156, "Handles",                  KindCmd,  1, 0, "",     "句柄信息",                    "handle.exe -s -accepteula",             "KeyValue2", 6, 1, 0, 2,  1,  "Value",                   T, 1,       "",     ""},
    {156, "procHandles",              KindCmd,  1, 0, "",     "句柄信息",                    "handle.exe -a -accepteula",             "Line",      5, 1, 0, 1,  0,  "Line",                    T, 1,       "",     ""},
    {156, "procDump",                 KindCmd,  0, 0, "",     "进程转储",                    "procdump -ma -accepteula",              "KeyValue",  0, 0, 0, 1,  0,  "DumpFile",                T, 1,       "",     "initiated:"},
    {156, "WERArch",                  KindPath, 1, 0, "",     "Windows错误报告信息",         "list /var/crash",                       "Table",     0, 1, 0, 5,  2,  "Path",                    T, 1,       "",     ""},
    {156, "WERArchDmp",               KindPath, 1, 0, "",     "Windows错误报告转储文件",     "search /var/crash/*.crash",             "Table",     0, 1, 0, 5,  4,  "Size",                    T, 1,       "",     ""},
    {156, "bigfile",                  KindPath, 1, 0, "",     "系统超大文件信息",            "bigfile /  102400000",                  "Table",     0, 1, 0, 5,  0,  "Datetime",                T, 1,       "",     ""},
    {156, "ProcessThreads",           KindProc, 1, 0, "",     "线程信息",                    "threadinfo",                            "",          0, 1, 0, 6,  5,  "contextImage",            T, 1,       "",     ""},
    {156, "ProcessHeap",              KindProc, 1, 0, "",     "堆(Heap)信息",                "heapinfo",                              "",          0, 1, 0, 3,  2,  "abstract",                T, 1,       "",     ""},
    {156, "ProcessModule",            KindProc, 1, 0, "",     "模块信息",                    "modinfo",                               "",          0, 1, 0, 4,  3,  "szExePath",               T, 1,       "",     ""},

    {157, "TotalPDH",                 KindPdh,  0, 0, "",     "系统总体性能指标",            "",                                      "",          0, 1, 0, 27, 4,  "MEMFree",                 N, 1048576, "Mb",   "\\Memory\\Available Bytes"},
    {157, "driver",                   KindPdh,  1, 0, "",     "磁盘性能指标",                "",                                      "",          0, 1, 0, 10, 3,  "DiskTimeA",               N, 1,       "",     "\\LogicalDisk(*)\\% Disk Time"},
    {157, "process",                  KindPdh,  1, 1, "",     "进程性能指标",                "",                                      "",          0, 1, 0, 8,  2,  "Mem",                     N, 1048576, "",     "\\Process(*)\\Working Set"},
    {157, "NetworkInterface",         KindPdh,  1, 0, "",     "网络性能指标",                "",                                      "",          0, 1, 0, 9,  5,  "TCPExceptions",           N, 1,       "",     "\\Network Interface(*)\\TCP RSC Exceptions/sec"},

    {158, "Get-AntiVirusProduct",     KindWmi,  1, 0, "sec",  "防病毒",                      "SELECT * FROM AntiVirusProduct ",       "",          0, 1, 0, 4,  2,  "productState",            N, 1,       "",     ""},
    {158, "Get-NetFirewall",          KindWmi,  1, 0, "sec2", "防火墙",                      "SELECT * FROM MSFT_NetFirewallProfile ", "",         0, 1, 0, 14, 13, "LogFileName",             T, 1,       "",     ""},
    {158, "Win32_ComputerSystem",     KindWmi,  0, 0, "",     "计算机信息",                  "SELECT * FROM Win32_ComputerSystem",    "",          0, 1, 0, 3,  2,  "TotalPhysicalMemory",     N, 1048576, "Mb",   ""},
    {158, "Win32_OperatingSystem",    KindWmi,  0, 0, "",     "操作系统信息",                "SELECT * FROM Win32_OperatingSystem",   "",          0, 1, 0, 3,  0,  "BuildNumber",             T, 1,       "",     ""},
    {158, "Win32_Processor",          KindWmi,  1, 0, "",     "处理器(CPU)信息",             "SELECT * FROM Win32_Processor",         "",          0, 1, 0, 5,  4,  "MaxClockSpeed",           T, 1,       "",     ""},
    {158, "Win32_LogicalDisk",        KindWmi,  1, 0, "",     "驱动器信息",                  "SELECT * FROM  Win32_LogicalDisk",      "",          0, 1, 0, 4,  2,  "FreeSpace",               N, 1048576, "Mb",   ""},
    {158, "Win32_DiskDrive",          KindWmi,  1, 0, "",     "硬盘信息",                    "SELECT * FROM  Win32_DiskDrive",        "",          0, 1, 0, 3,  2,  "Size",                    N, 1048576, "Mb",   ""},
    {158, "Win32_StartupCommand",     KindWmi,  1, 0, "",     "开机自启动命令",              "SELECT * FROM Win32_StartupCommand",    "",          0, 1, 0, 3,  2,  "Command",                 T, 1,       "",     ""},
    {158, "Win32_SystemDriver",       KindWmi,  1, 0, "",     "系统驱动程序",                "SELECT * FROM Win32_SystemDriver",      "",          0, 1, 0, 5,  4,  "Started",                 T, 1,       "",     ""},
    {158, "Win32_Product",            KindWmi,  1, 0, "",     "安装软件信息",                "SELECT * FROM Win32_Product",           "",          0, 1, 0, 3,  1,  "Vendor",                  T, 1,       "",     ""},
    {158, "Win32_Service",            KindWmi,  1, 0, "",     "系统运行服务信息",            "SELECT * FROM Win32_Service",           "",          0, 1, 0, 6,  3,  "ProcessId",               T, 1,       "",     ""},
    {158, "Win32_NTLogEvent",         KindWmi,  1, 0, "",     "事件日志信息",
        "SELECT * FROM Win32_NTLogEvent where EventType <= 2 and Type!=\"信息\" and TimeGenerated >= %s",                   "",          0, 1, 1, 8,  1,  "EventType",               N, 1,       "",     ""},

    {159, "db_files",                 KindSql,  1, 0, "",     "数据库文件",                  nullptr,                                 "",          0, 1, 0, 7,  6,  "UsedPercent",             P, 1,       "%",    ""},
    {159, "SQLServerConfigurations",  KindSql,  1, 0, "",     "数据库配置信息",              nullptr,                                 "",          0, 1, 0, 9,  8,  "IsAdvanced",              T, 1,       "",     ""},
    {159, "UserDatabase",             KindSql,  1, 0, "",     "用户数据库",                  nullptr,                                 "",          0, 1, 0, 6,  0,  "dbid",                    N, 1,       "",     ""},
    {159, "DBBackupSet",              KindSql,  1, 0, "",     "数据库备份集",                nullptr,                                 "",          0, 1, 0, 7,  6,  "BackupSize",              T, 1,       "",     ""},
    {159, "logspace",                 KindSql,  1, 0, "",     "数据库日志空间",              nullptr,                                 "",          0, 1, 0, 3,  2,  "Used",                    T, 1,       "",     ""},
    {159, "master_files",             KindSql,  1, 0, "",     "数据库文件",                  nullptr,                                 "",          0, 1, 0, 10, 6,  "GrowType",                N, 1,       "",     ""},
    {159, "SQLServerPerf_Databases",  KindSql,  1, 0, "",     "数据库性能指标",              nullptr,                                 "",          0, 1, 0, 5,  4,  "RefValue",                T, 1,       "",     ""},
    {159, "SQLServerPerf_WaitStat",   KindSql,  1, 0, "",     "数据库性能指标",              nullptr,                                 "",          0, 1, 0, 5,  0,  "ObjectName",              T, 1,       "",     ""},
    {159, "SQLServerPerf_SQLStat",    KindSql,  1, 0, "",     "数据库性能指标",              nullptr,                                 "",          0, 1, 0, 5,  1,  "CounterName",             T, 1,       "",     ""},
    {159, "SQLServerPerf_MemoryStat", KindSql,  1, 0, "",     "数据库性能指标",              nullptr,                                 "",          0, 1, 0, 5,  2,  "InstanceName",            T, 1,       "",     ""},
    {159, "SQLServerJobHistory",      KindSql,  1, 0, "",     "数据任务(JOb)执行历史信息",   nullptr,                                 "",          0, 1, 0, 7,  4,  "RunDuration",             T, 1,       "s",    ""},
    {159, "SQLServerErrorLog",        KindSql,  1, 0, "",     "数据库错误日志",              nullptr,                                 "",          0, 1, 0, 3,  2,  "Text",                    T, 1,       "",     ""},
    {159, "SQLServerErrorLog1",       KindSql,  1, 0, "",     "数据库错误日志",              nullptr,                                 "",          0, 1, 0, 3,  0,  "LogDate",                 T, 1,       "",     ""},
    {159, "runningsql",               KindSql,  1, 0, "",     "正在运行的SQL",               nullptr,                                 "",          0, 1, 0, 2,  1,  "sql",                     T, 1,       "",     ""},
    {159, "top20sqlByLR",             KindSql,  1, 0, "",     "TOP10 SQL(性能差的SQL)",      nullptr,                                 "",          0, 1, 0, 5,  0,  "elapsed_time",            T, 1,       "",     ""},
    {159, "top20sqlByTime",           KindSql,  1, 0, "",     "TOP10 SQL(性能差的SQL)",      nullptr,                                 "",          0, 1, 0, 5,  4,  "sql",                     T, 1,       "",     ""},
    {159, "top20sqlByPR",             KindSql,  1, 0, "",     "TOP10 SQL(性能差的SQL)",      nullptr,                                 "",          0, 1, 0, 5,  0,  "elapsed_time",            T, 1,       "us",   ""},
    {159, "ObjectLock",               KindSql,  1, 0, "",     "数据库锁信息",                nullptr,                                 "",          0, 1, 0, 7,  6,  "TableName",               T, 1,       "",     ""},
    {159, "WaitingTask",              KindSql,  1, 0, "",     "数据库待信息（重要）",        nullptr,                                 "",          0, 1, 0, 5,  1,  "wait_duration",           T, 1,       "",     ""},
    {159, "Session",                  KindSql,  1, 0, "",     "数据库会话信息",              nullptr,                                 "",          0, 1, 0, 6,  5,  "last_request_start_time", T, 1,       "",     ""},
    {159, "IndexOfTable",             KindSql,  1, 0, "",     "查询数据库索引",              nullptr,                                 "",          0, 1, 0, 3,  2,  "index_keys",              T, 1,       "",     ""},

    {240, "db_filesProc",             KindSql,  1, 0, "",     "数据库文件",                  nullptr,                                 "",          0, 1, 0, 10, 5,  "UsedSize",                N, 1,       "Mb",   ""},
    {240, "db_size",                  KindSql,  1, 0, "",     "数据库大小",                  nullptr,                                 "",          0, 1, 0, 4,  3,  "Size",                    N, 1,       "Mb",   ""},

    {160, "UserSchedule",             KindSchd, 1, 0, "",     "计划任务信息",                "\\",                                    "",          0, 1, 0, 6,  5,  "xml",                     T, 1,       "",     ""},
};
// clang-format on

class CatalogueDefinition : public testing::TestWithParam<CatalogueCase> {};

// Looks each id up in the shared catalogue, compares every definition attribute with its kCases
// row, then checks the one field the row picks.
TEST_P(CatalogueDefinition, MatchesTheCatalogue) {
    const CatalogueCase& c = GetParam();
    const MetricDef* d = findMetricDef(catalogue(), c.id);
    // A null result fails the case at once, so d is never dereferenced for a missing id.
    ASSERT_NE(d, nullptr) << c.id;
    EXPECT_EQ(d->kind, c.kind);
    EXPECT_EQ(d->isCollect, c.isCollect);
    EXPECT_EQ(d->idnum, c.idnum);
    EXPECT_EQ(d->subtype, c.subtype);
    EXPECT_EQ(d->desc, c.desc);
    // Non-null scripts are compared byte for byte, so the doubled blank in "SELECT * FROM
    // Win32_LogicalDisk" and the trailing blank of the AntiVirusProduct query must be present in
    // the resource as well.
    if (c.script) {
        EXPECT_EQ(d->script, c.script);
    }
    EXPECT_EQ(d->parser, c.parser);
    EXPECT_EQ(d->skip, c.skip);
    EXPECT_EQ(d->exitCodeChecked, c.exitCodeChecked);
    EXPECT_EQ(d->params.size(), c.params);
    // ASSERT rather than EXPECT: the next line indexes fields by c.at, which could run past the
    // end if the count were wrong.
    ASSERT_EQ(d->fields.size(), c.fields);
    const FieldDef& f = *d->fields[c.at];
    EXPECT_EQ(f.name, c.name);
    EXPECT_EQ(f.type, c.type);
    EXPECT_EQ(f.factor, c.factor);
    EXPECT_EQ(f.unit, c.unit);
    EXPECT_EQ(f.script, c.fieldScript);
}

// Names each instantiation after its id with every character that is not a letter or digit
// replaced by an underscore, since googletest accepts only those in parameter names;
// Get-AntiVirusProduct becomes Get_AntiVirusProduct. Ids must therefore stay distinct after that
// mapping.
INSTANTIATE_TEST_SUITE_P(AllDefinitions, CatalogueDefinition, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CatalogueCase>& info) {
                             std::string name;
                             // The unsigned char cast keeps std::isalnum defined for bytes above
                             // 127.
                             for (char ch : std::string(info.param.id)) name += std::isalnum((unsigned char)ch) ? ch : '_';
                             return name;
                         });

// Parses each resource on its own and compares the ids it yields with the kCases rows tagged with
// that resource number, so a definition moved to another resource fails here even though the
// merged catalogue would still hold it.
TEST(MetricCatalogue, EachResourceHoldsItsOwnDefinitions) {
    for (int number : {156, 157, 158, 159, 240, 160}) {
        std::optional<std::string_view> text = findResource("MDF", number);
        ASSERT_TRUE(text) << number;
        MetricDefs defs;
        // loadMetricDefs takes the raw resource text; a false return stops the loop at that
        // resource number.
        ASSERT_TRUE(loadMetricDefs(*text, defs)) << number;
        std::set<std::string> loaded, expected;
        // Only the ids are compared; attributes are left to MatchesTheCatalogue.
        for (const auto& [id, def] : defs) loaded.insert(id);
        for (const CatalogueCase& c : kCases)
            if (c.resource == number) expected.insert(c.id);
        EXPECT_EQ(loaded, expected) << "resource " << number;
    }
    // The sets above would hide a duplicated kCases row, so the table length is pinned to the 52
    // definitions counted in LoadsWithoutAnyMessageOrDiagnostic.
    EXPECT_EQ(std::size(kCases), 52u);
}

// Renders each field as name=script in field order, so one vector comparison checks names, order
// and scripts together.
std::vector<std::string> fieldScripts(const MetricDef& def) {
    std::vector<std::string> out;
    for (const auto& f : def.fields) out.push_back(f->name + "=" + f->script);
    return out;
}

// All 20 fields in order, each label with its trailing colon; the count matches the systeminfo row
// of kCases, which checks TotalPhysicalMemory at index 13.
TEST(MetricCatalogue, SysteminfoKeysAreTheLabelsOfItsLines) {
    const MetricDef* d = findMetricDef(catalogue(), "systeminfo");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(fieldScripts(*d),
              (std::vector<std::string>{
                  "Domain=域:", "Name=主机名:", "OS=OS 名称:", "BIOSVersion=BIOS 版本:", "Version=OS 版本:",
                  "InstallTime=初始安装日期:", "StartTime=系统启动时间:", "Vendor=系统制造商:", "Computer=系统型号:",
                  "DirWindows=Windows 目录:", "DirSystem=系统目录:", "StartDevice=启动设备:", "TimeZone=时区:",
                  "TotalPhysicalMemory=物理内存总量:", "FreePhysicalMemory=可用的物理内存:",
                  "MaxVirtualMemory=虚拟内存: 最大值:", "FreeVirtualMemory=虚拟内存: 可用:",
                  "UsedVirtualMemory=虚拟内存: 使用中:", "PageFile=页面文件位置:", "NIC=网卡:"}));
    // Collects the names of Mb fields in field order, so exactly these five memory figures may
    // carry that unit, in this order.
    std::vector<std::string> inMb;
    for (const auto& f : d->fields)
        if (f->unit == "Mb") inMb.push_back(f->name);
    EXPECT_EQ(inMb, (std::vector<std::string>{"TotalPhysicalMemory", "FreePhysicalMemory", "MaxVirtualMemory",
                                              "FreeVirtualMemory", "UsedVirtualMemory"}));
}

// Every field of the whole-machine counter set: name, type, factor, unit and counter path.
TEST(MetricCatalogue, TotalPdhCounters) {
    const MetricDef* d = findMetricDef(catalogue(), "TotalPDH");
    ASSERT_NE(d, nullptr);
    // Mirrors the FieldDef members compared below, with path compared against FieldDef::script.
    struct Counter {
        const char* name;
        FieldType type;
        int factor;
        const char* unit;
        const char* path;
    };
    // 27 counters, matching the field count of the TotalPDH row in kCases; entry 4, MEMFree, is
    // the field that row checks too.
    const Counter expected[] = {
        {"CPUUsage", P, 1, "", "\\Processor(_Total)\\% Processor Time"},
        {"CPUIdle", P, 1, "", "\\Processor(_Total)\\% Idle Time"},
        {"CPUUser", P, 1, "", "\\Processor(_Total)\\% User Time"},
        {"Interrupts", P, 1, "", "\\Processor(_Total)\\Interrupts/sec"},
        {"MEMFree", N, 1048576, "Mb", "\\Memory\\Available Bytes"},
        {"MEMCommit", N, 1048576, "Mb", "\\Memory\\Committed Bytes"},
        {"MEMLimit", N, 1048576, "Mb", "\\Memory\\Commit Limit"},
        {"PageFaults", N, 1, "", "\\Memory\\Page Faults/sec"},
        {"PageSwap", N, 1, "", "\\Memory\\Pages/sec"},
        {"CacheFaults", N, 1, "", "\\Memory\\Cache Faults/sec"},
        {"ZeroFaults", N, 1, "", "\\Memory\\Demand Zero Faults/sec"},
        {"DiskTime", P, 1, "", "\\PhysicalDisk(_Total)\\% Disk Time"},
        {"DiskIdle", P, 1, "", "\\PhysicalDisk(_Total)\\% Idle Time"},
        {"QueueLengthA", N, 1, "", "\\PhysicalDisk(_Total)\\Avg. Disk Queue Length"},
        {"QueueLengthR", N, 1, "", "\\PhysicalDisk(_Total)\\Avg. Disk Read Queue Length"},
        {"QueueLengthW", N, 1, "", "\\PhysicalDisk(_Total)\\Avg. Disk Write Queue Length"},
        {"DiskTimeA", N, 1, "", "\\PhysicalDisk(_Total)\\% Disk Read Time"},
        {"DiskTimeR", N, 1, "", "\\PhysicalDisk(_Total)\\% Disk Time"},
        {"DiskTimeW", N, 1, "", "\\PhysicalDisk(_Total)\\% Disk Write Time"},
        {"DiskTimeI", N, 1, "", "\\PhysicalDisk(_Total)\\% Idle Time"},
        {"DiskRateR", N, 1024, "Kb/s", "\\PhysicalDisk(_Total)\\Disk Read Bytes/sec"},
        {"DiskRateW", N, 1024, "Kb/s", "\\PhysicalDisk(_Total)\\Disk Write Bytes/sec"},
        {"DiskRateA", N, 1024, "Kb/s", "\\PhysicalDisk(_Total)\\Disk Bytes/sec"},
        {"TCPSegmentsPS", N, 1, "", "\\TCPv4\\Segments/sec"},
        {"TCPEstablished", N, 1, "", "\\TCPv4\\Connections Established"},
        {"TCPActives", N, 1, "", "\\TCPv4\\Connections Active"},
        {"TCPPassive", N, 1, "", "\\TCPv4\\Connections Passive"},
    };
    // Checking the count first keeps fields[i] in range for every expected entry.
    ASSERT_EQ(d->fields.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const FieldDef& f = *d->fields[i];
        // The first message carries the index because the name itself may be what differs; later
        // messages name the field.
        EXPECT_EQ(f.name, expected[i].name) << i;
        EXPECT_EQ(f.type, expected[i].type) << f.name;
        EXPECT_EQ(f.factor, expected[i].factor) << f.name;
        EXPECT_EQ(f.unit, expected[i].unit) << f.name;
        // Counter paths are compared exactly, including the backslashes and the _Total instance.
        EXPECT_EQ(f.script, expected[i].path) << f.name;
    }
}

// The per-instance counter sets: every field is a whole number read from the
// set's own counter object.
TEST(MetricCatalogue, PerInstanceCountersUseTheirObject) {
    // Each per-instance set is paired with its counter object prefix, including the (*) instance
    // wildcard, which every one of its field paths must begin with.
    struct Set {
        const char* id;
        const char* prefix;
    };
    for (const Set& s : {Set{"driver", "\\LogicalDisk(*)\\"}, Set{"process", "\\Process(*)\\"},
                         Set{"NetworkInterface", "\\Network Interface(*)\\"}}) {
        const MetricDef* d = findMetricDef(catalogue(), s.id);
        ASSERT_NE(d, nullptr) << s.id;
        for (const auto& f : d->fields) {
            // rfind(prefix, 0) only looks at position 0, so it returns 0 exactly when the script
            // starts with the prefix and npos otherwise: a starts-with test.
            EXPECT_EQ(f->script.rfind(s.prefix, 0), 0u) << s.id << " " << f->name << " " << f->script;
            // Every field in these sets must be FieldNumber, so none may use FieldPercent, unlike
            // the CPU fields of TotalPDH.
            EXPECT_EQ(f->type, FieldNumber) << s.id << " " << f->name;
        }
    }
    // The process set is then checked in full: eight fields, matching its kCases row, with Mem at
    // index 2.
    const MetricDef* process = findMetricDef(catalogue(), "process");
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(fieldScripts(*process),
              (std::vector<std::string>{"PID=\\Process(*)\\ID Process", "CPU=\\Process(*)\\% Processor Time",
                                        "Mem=\\Process(*)\\Working Set", "VirtualMem=\\Process(*)\\Virtual Bytes",
                                        "Thread=\\Process(*)\\Thread Count", "Handle=\\Process(*)\\Handle Count",
                                        "ReadRate=\\Process(*)\\IO Read Bytes/sec",
                                        "WriteRate=\\Process(*)\\IO Write Bytes/sec"}));
}

// The event log query in kCases ends with TimeGenerated >= %s; this pins the one parameter it
// declares, with type, format and default compared as strings.
TEST(MetricCatalogue, EventLogQueryTakesTheLookBackParameter) {
    const MetricDef* d = findMetricDef(catalogue(), "Win32_NTLogEvent");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->params.size(), 1u);
    EXPECT_EQ(d->params[0]->type, "systemTime");
    EXPECT_EQ(d->params[0]->format, "EventTime");
    EXPECT_EQ(d->params[0]->defaultValue, "7");
}

TEST(MetricCatalogue, FirewallProfileReadsLogFileNameTwice) {
    const MetricDef* d = findMetricDef(catalogue(), "Get-NetFirewall");
    ASSERT_NE(d, nullptr);
    // LogFileName sits at indexes 11 and 13 with LogMaxSizeKilobytes between them; the kCases row
    // checks index 13.
    ASSERT_EQ(d->fields.size(), 14u);
    EXPECT_EQ(d->fields[11]->name, "LogFileName");
    EXPECT_EQ(d->fields[12]->name, "LogMaxSizeKilobytes");
    EXPECT_EQ(d->fields[12]->type, FieldNumber);
    EXPECT_EQ(d->fields[13]->name, "LogFileName");
    // A table made from it keeps both columns.
    MetricTable table(*d);
    // Fourteen names for fourteen fields: a table that merged equal names would report 13 here.
    EXPECT_EQ(table.fieldNames.size(), 14u);
}

// Each database statement, read as the server reads it (white space runs as one blank).
struct StatementCase {
    // Must name a KindSql definition; EverySqlDefinitionHasItsStatement requires kStatements to
    // cover exactly those.
    const char* id;
    // Expected text after collapseBlanks: single blanks, nothing leading or trailing, while a
    // blank next to punctuation, as in "wait_duration ,wait_type", is kept as the resource has it.
    const char* statement;
};

// One entry per KindSql definition, 23 in all: 21 from resource 159 and 2 from resource 240.
// Adjacent literals are joined with nothing between them, so each break must fall where the single
// blank is kept at the end of the earlier piece or where no blank belongs.
const StatementCase kStatements[] = {
    {"db_files",
     "SELECT file_id, name,type_desc, CAST(FILEPROPERTY(name, 'SpaceUsed') AS decimal(19,4)) * 8 / 1024. AS "
     "space_used_mb, CAST(size/128.0 - CAST(FILEPROPERTY(name, 'SpaceUsed') AS int)/128.0 AS decimal(19,4)) AS "
     "space_unused_mb, CAST(size AS decimal(19,4)) * 8 / 1024. AS space_allocated_mb, CAST(max_size AS "
     "decimal(19,4)) * 8 / 1024. AS max_size_mb FROM sys.database_files;"},
    {"SQLServerConfigurations", "select * from sys.configurations"},
    {"UserDatabase",
     "SELECT database_id,name,create_date,compatibility_level,state_desc,d.recovery_model_desc FROM sys.databases d"},
    {"DBBackupSet",
     "SELECT backup_set_id,database_name,type,name,backup_start_date,backup_finish_date,backup_size FROM "
     "msdb.dbo.backupset where backup_start_date > DATEADD(day, -7, GETDATE()) ORDER BY backup_start_date DESC;"},
    {"logspace", "DBCC SQLPERF(logspace);"},
    {"master_files",
     "SELECT DB_NAME(database_id) AS DatabaseName, type_desc, name, physical_name, size/128.0 AS CurrentSizeMB, "
     "m.max_size AS MaxSize, is_percent_growth, growth, CAST(FILEPROPERTY(name, 'SpaceUsed') AS decimal(19,4)) * 8 / "
     "1024. AS space_used_mb, CAST(FILEPROPERTY(name, 'SpaceUsed') AS int)*100.0/size AS UsedPercent FROM "
     "sys.master_files m order by CurrentSizeMB desc"},
    {"SQLServerPerf_Databases",
     "SELECT * FROM sys.dm_os_performance_counters WHERE object_name LIKE '%:Databases%' and Instance_Name not in "
     "('msdb','master','tempdb','model','distribution','_Total','mssqlsystemresource') OPTION (RECOMPILE);"},
    {"SQLServerPerf_WaitStat",
     "SELECT * FROM sys.dm_os_performance_counters WHERE object_name LIKE '%:Wait Statistics%' OPTION (RECOMPILE);"},
    {"SQLServerPerf_SQLStat",
     "SELECT * FROM sys.dm_os_performance_counters WHERE object_name LIKE '%:SQL Statistics%' OPTION (RECOMPILE);"},
    {"SQLServerPerf_MemoryStat",
     "SELECT * FROM sys.dm_os_performance_counters WHERE object_name LIKE '%:Memory Manager%' OPTION (RECOMPILE);"},
    {"SQLServerJobHistory",
     "SELECT TOP 200 j.name AS JobName, h.step_name AS StepName, h.run_date AS RunDate, h.run_time AS RunTime, "
     "h.run_duration AS RunDuration, CASE h.run_status WHEN 0 THEN 'Failed' WHEN 1 THEN 'Succeeded' WHEN 2 THEN "
     "'Retry' WHEN 3 THEN 'Canceled' ELSE 'Unknown' END AS RunStatus, h.message AS Message FROM msdb.dbo.sysjobs j "
     "JOIN msdb.dbo.sysjobhistory h ON j.job_id = h.job_id WHERE h.step_id = 0 ORDER BY h.instance_id DESC;"},
    {"SQLServerErrorLog", "EXEC xp_readerrorlog 0,1,NULL,NULL,NULL,NULL,'DESC'"},
    {"SQLServerErrorLog1", "EXEC xp_readerrorlog 1,1,NULL,NULL,NULL,NULL,'DESC'"},
    {"runningsql",
     "SELECT r.session_id, s.text FROM sys.dm_exec_requests r CROSS APPLY sys.dm_exec_sql_text(r.sql_handle) s"},
    {"top20sqlByLR",
     "SELECT TOP(20) qs.total_elapsed_time/qs.execution_count/1000 etpe, qs.total_logical_reads/qs.execution_count "
     "lrpe, qs.total_physical_reads/qs.execution_count prpe, qs.execution_count, qt.text FROM "
     "sys.dm_exec_query_stats qs CROSS APPLY sys.dm_exec_sql_text(qs.sql_handle) as qt order by lrpe desc;"},
    {"top20sqlByTime",
     "SELECT TOP(20) qs.total_elapsed_time/qs.execution_count/1000 etpe, qs.total_logical_reads/qs.execution_count "
     "lrpe, qs.total_physical_reads/qs.execution_count prpe, qs.execution_count, qt.text FROM "
     "sys.dm_exec_query_stats qs CROSS APPLY sys.dm_exec_sql_text(qs.sql_handle) as qt order by etpe desc;"},
    {"top20sqlByPR",
     "SELECT TOP(20) qs.total_elapsed_time/qs.execution_count/1000 etpe, qs.total_logical_reads/qs.execution_count "
     "lrpe, qs.total_physical_reads/qs.execution_count prpe, qs.execution_count, qt.text FROM "
     "sys.dm_exec_query_stats qs CROSS APPLY sys.dm_exec_sql_text(qs.sql_handle) as qt order by prpe desc;"},
    {"ObjectLock",
     "SELECT request_session_id as session_id, DB_NAME(resource_database_id) AS dbname, resource_description, "
     "request_mode, request_status, resource_associated_entity_id, OBJECT_NAME(resource_associated_entity_id) AS "
     "TableName FROM sys.dm_tran_locks WHERE resource_type = 'OBJECT'"},
    {"WaitingTask",
     "SELECT session_id,wait_duration_ms/1000 as wait_duration ,wait_type,blocking_session_id,resource_description "
     "FROM sys.dm_os_waiting_tasks WHERE blocking_session_id IS NOT NULL"},
    {"Session",
     "SELECT session_id,login_time, host_name,client_interface_name ,status,last_request_start_time FROM "
     "sys.dm_exec_sessions where client_interface_name is NOT NULL"},
    {"IndexOfTable", "EXEC sp_helpindex 'dbo.Table_1';"},
    {"db_filesProc", "exec dbo.veySornQryFileProc"},
    {"db_size",
     "SELECT database_id,DB_NAME(database_id) DBName, CASE WHEN Type_Desc = 'ROWS' THEN 'ROWS' WHEN Type_Desc = 'LOG' "
     "THEN 'LOG' ELSE Type_Desc END as Type, CAST( ((SUM(Size)* 8) / 1024.0) AS DECIMAL(18,2) ) AS Size FROM "
     "sys.master_files GROUP BY database_id, Type_Desc ORDER BY DB_NAME(database_id), Type_Desc DESC"},
};

// Empty fixture; the cases come from kStatements through AllSqlDefinitions.
class SqlStatements : public testing::TestWithParam<StatementCase> {};

// The resource may break and indent a statement freely, but any difference other than white space
// runs fails the comparison below.
TEST_P(SqlStatements, ReadAsTheCatalogueGivesThem) {
    const MetricDef* d = findMetricDef(catalogue(), GetParam().id);
    ASSERT_NE(d, nullptr) << GetParam().id;
    // collapseBlanks would hide leading white space, so the first four characters are compared raw
    // on the next check.
    EXPECT_EQ(collapseBlanks(d->script), GetParam().statement);
    // The statement starts at once: no blank line or indentation before it.
    EXPECT_EQ(d->script.substr(0, 4), std::string(GetParam().statement).substr(0, 4));
}

// Test names use the ids unchanged, which works because every id in kStatements is already
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllSqlDefinitions, SqlStatements, testing::ValuesIn(kStatements),
                         [](const testing::TestParamInfo<StatementCase>& info) { return std::string(info.param.id); });

// Checks both directions: a new KindSql definition without a kStatements entry fails, and so does
// an entry whose id is not SQL. MatchesTheCatalogue skips the script of every row given a null
// script, so without this an SQL statement could go unchecked.
TEST(MetricCatalogue, EverySqlDefinitionHasItsStatement) {
    std::set<std::string> sqlIds, withStatement;
    for (const auto& [id, def] : catalogue())
        if (def->kind == KindSql) sqlIds.insert(id);
    for (const StatementCase& s : kStatements) withStatement.insert(s.id);
    // Set comparison, so the order of kStatements does not matter here.
    EXPECT_EQ(sqlIds, withStatement);
}

}  // namespace
}  // namespace usorn
