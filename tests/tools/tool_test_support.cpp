/*
 * Provides the shared pieces for the tool tests. toolHome() lazily makes one temporary program
 * directory per test program, points USORN_HOME at it and extracts the carried tools there.
 * toolMetricDefs() parses the embedded command definitions once. collectToolMetric builds the
 * directory first, then runs the named definition through a CmdCollector. rowsOf and runProgram
 * turn a collected table or a program run into plain maps and strings that tests compare directly.
 */
#include "tools/tool_test_support.h"

#include <cstdlib>
#include <filesystem>

#include "app/tool_extraction.h"
#include "collectors/cmd_collector.h"
#include "platform/process_runner.h"

namespace usorn::test {

namespace {

// In each metric, script is the command line and parser says how its output is split, with skip
// giving how many leading lines to drop. A field's script attribute is the label matched in
// KeyValue output. With procDump's exitCode="NonZero", the ended-process test expects a table even
// though the tool exits 1.
constexpr const char* kToolDefinitions = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<metrics>
  <metric id="systeminfo" type="cmd" isCollect="0" desc="系统信息">
    <script>systeminfo.exe</script>
    <parser>KeyValue</parser>
    <fields>
      <field name="Domain" script="域:"/>
      <field name="Name" script="主机名:"/>
      <field name="OS" script="OS 名称:"/>
      <field name="BIOSVersion" script="BIOS 版本:"/>
      <field name="Version" script="OS 版本:"/>
      <field name="InstallTime" script="初始安装日期:"/>
      <field name="StartTime" script="系统启动时间:"/>
      <field name="Vendor" script="系统制造商:"/>
      <field name="Computer" script="系统型号:"/>
      <field name="DirWindows" script="Windows 目录:"/>
      <field name="DirSystem" script="系统目录:"/>
      <field name="StartDevice" script="启动设备:"/>
      <field name="TimeZone" script="时区:"/>
      <field name="TotalPhysicalMemory" unit="Mb" script="物理内存总量:"/>
      <field name="FreePhysicalMemory" unit="Mb" script="可用的物理内存:"/>
      <field name="MaxVirtualMemory" unit="Mb" script="虚拟内存: 最大值:"/>
      <field name="FreeVirtualMemory" unit="Mb" script="虚拟内存: 可用:"/>
      <field name="UsedVirtualMemory" unit="Mb" script="虚拟内存: 使用中:"/>
      <field name="PageFile" script="页面文件位置:"/>
      <field name="NIC" script="网卡:"/>
    </fields>
  </metric>
  <metric id="netstat" type="cmd" isCollect="1" desc="网络连接信息">
    <script>netstat.exe -ano</script>
    <parser skip="4">Table</parser>
    <fields><field name="Protocol"/><field name="Local"/><field name="Remote"/><field name="State"/><field name="PID"/></fields>
  </metric>
  <metric id="fltmc" type="cmd" isCollect="1" desc="微型筛选器(需要超级用户权限)">
    <script>fltmc.exe</script>
    <parser skip="3">Table</parser>
    <fields><field name="name"/><field name="instances"/><field name="height"/><field name="framework"/></fields>
  </metric>
  <metric id="Handles" type="cmd" isCollect="1" desc="句柄信息">
    <script>handle.exe -s -accepteula</script>
    <parser skip="6">KeyValue2</parser>
    <fields><field name="Key"/><field name="Value"/></fields>
  </metric>
  <metric id="procHandles" type="cmd" isCollect="1" desc="句柄信息">
    <script>handle.exe -a -accepteula</script>
    <parser skip="5">Line</parser>
    <fields><field name="Line"/></fields>
  </metric>
  <metric id="procDump" type="cmd" isCollect="0" desc="进程转储">
    <script>procdump -ma -accepteula</script>
    <parser exitCode="NonZero">KeyValue</parser>
    <fields><field name="DumpFile" script="initiated:"/></fields>
  </metric>
</metrics>
)XML";

struct ToolHome {
    std::string path;
    // If mkdtemp fails the path stays empty. setenv changes this process's environment, which
    // child programs started later inherit.
    ToolHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "usorn-tools-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
        setenv("USORN_HOME", path.c_str(), 1);
        extractCarriedTools();
    }
    ~ToolHome() {
        // Removal errors go into an error_code instead of throwing, since this runs at program
        // exit.
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const std::string& toolHome() {
    // A function-local static is built on first call, once and thread-safely, and destroyed when
    // the program exits.
    static ToolHome home;
    return home.path;
}

const MetricDefs& toolMetricDefs() {
    // An immediately invoked lambda fills the const definitions exactly once.
    static const MetricDefs defs = [] {
        MetricDefs d;
        loadMetricDefs(kToolDefinitions, d);
        return d;
    }();
    return defs;
}

std::unique_ptr<MetricTable> collectToolMetric(const std::string& id, const std::optional<std::string>& target) {
    // Builds the tool directory before any command runs. An unknown id returns nullptr, which the
    // tests catch with ASSERT_TRUE.
    toolHome();
    const MetricDef* def = findMetricDef(toolMetricDefs(), id);
    if (!def) return nullptr;
    CmdCollector collector;
    return collector.collectFor(*def, target);
}

std::vector<std::map<std::string, std::string>> rowsOf(const MetricTable& table) {
    std::vector<std::map<std::string, std::string>> rows;
    // Rows follow the table's record key order. A field a record lacks is left out of its row, not
    // set empty, so a test's row.at() throws for it.
    for (const auto& [key, record] : table.records) {
        std::map<std::string, std::string> row;
        for (const std::string& name : table.fieldNames) {
            if (record->findField(name)) row[name] = record->valueOf(name);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

ProgramRun runProgram(const std::vector<std::string>& argv) {
    ProgramRun result;
    std::optional<CapturedRun> run = runCaptured(argv);
    // When runCaptured returns nothing, exitCode stays -1 and output stays empty.
    if (run) {
        result.exitCode = run->exitCode;
        result.output = std::move(run->output);
    }
    return result;
}

}  // namespace usorn::test
