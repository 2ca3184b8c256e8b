/*
 * Appends collected metric tables to a monitoring file named after the local day, in the text
 * layout that mon_data reads back. When that day's file does not exist yet, the total physical
 * memory is looked up through the engine's collectors. The result is cached in
 * engine.totalMemoryText and written as the file's first line, ahead of the block.
 */
#include "monitor/monitoring_file.h"

#include <cstdio>
#include <memory>

#include "collectors/collector_registry.h"
#include "engine/check_data.h"
#include "engine/check_service.h"
#include "engine/metric_def.h"
#include "platform/program_dir.h"

namespace usorn {

std::string monitoringFilePath(const std::string& monitorDir, std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    char name[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the added 1900 and 1.
    std::snprintf(name, sizeof name, "monData%d-%02d-%02d.log", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return joinPath(monitorDir, name);
}

std::string monitoringBlock(const MetricTable& table) {
    std::string block = table.createTime;
    block += ' ';
    block += table.id;
    block += "\r\n";
    for (const auto& [key, record] : table.records) {
        // Tables not marked as collected write 0 in place of the record key as the first value.
        block += table.isCollect != 0 ? key : std::string("0");
        for (const std::string& name : table.fieldNames) {
            block += ',';
            block += record->valueOf(name);
        }
        block += "\r\n";
    }
    return block;
}

bool appendMonitoringBlock(const std::string& path, std::string& totalMemoryText, const MetricTable& table,
                           const std::function<std::string()>& totalMemoryLookup) {
    // Existence is tested before the append-mode open, because "ab" creates the file and would
    // hide that it is new.
    bool isNew = true;
    if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
        isNew = false;
        std::fclose(probe);
    }
    // The cached text keeps its line end, so a lookup that returned nothing leaves "\r\n" and is
    // not repeated for later files.
    if (isNew && totalMemoryText.empty() && totalMemoryLookup) totalMemoryText = totalMemoryLookup() + "\r\n";

    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return false;
    std::string text;
    // A lookup that found nothing left only the line end: the file then
    // starts directly with the block header.
    if (isNew && totalMemoryText != "\r\n") text = totalMemoryText;
    text += monitoringBlock(table);
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // A failed close counts as a failed write, since buffered data can be lost there.
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

std::string collectTotalPhysicalMemory(CCheckService& engine) {
    const MetricDef* def = findMetricDef(engine.metricDefs, "Win32_ComputerSystem");
    if (!def || !engine.collectors) return {};
    ICollector* collector = engine.collectors->find(def->kind);
    if (!collector) return {};
    std::unique_ptr<MetricTable> table = collector->collect(*def);
    if (!table || table->records.empty()) return {};
    return table->records.begin()->second->valueOf("TotalPhysicalMemory");
}

bool appendMonitoringTable(CCheckService& engine, const std::string& monitorDir, const MetricTable& table,
                           std::time_t now) {
    return appendMonitoringBlock(monitoringFilePath(monitorDir, now), engine.totalMemoryText, table,
                                 [&engine] { return collectTotalPhysicalMemory(engine); });
}

}  // namespace usorn
