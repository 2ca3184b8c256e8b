// The two runs that look inside one process: the analysis that attaches the
// process metrics to a row of the process table, and the process check that
// writes them into a report file.
#include <ctime>
#include <fstream>

#include "collectors/collector_registry.h"
#include "collectors/process_collector.h"
#include "collectors/process_report.h"
#include "engine/check_service.h"
#include "engine/text_format.h"

namespace usorn {

namespace {

// Both runs collect these in this order, and an id with no loaded definition is skipped silently.
const char* const kProcessMetrics[] = {"ProcessThreads", "procDump", "ProcessModule", "procHandles"};

const char* const kSectionRule = "=====================================";

// The collector's table for one process metric, or null when it failed.
std::unique_ptr<MetricTable> collectProcessMetric(CollectorRegistry& collectors, const MetricDef& def,
                                                  const std::string& argument) {
    // A missing collector or a failed prepare gives null, which the callers report as a failed
    // check.
    ICollector* collector = collectors.find(def.kind);
    if (!collector || !collector->prepare()) return nullptr;
    return collector->collectFor(def, argument);
}

}  // namespace

// finished is skipped in service mode; done is set last, after the progress side has been told.
void CCheckService::endRun() {
    if (!serviceMode && progress) progress->finished();
    done.store(1);
}

void CCheckService::analyzeProcess() {
    done.store(0);
    // The run stops before cancellation is reset, so a stale record, or none at all, ends it
    // without collecting anything.
    if (!processRecord || !isSameProcess(*processRecord)) {
        say("进程与系统当前的进程信息不符合！请在检测机器上检测后分析。\r\n");
        endRun();
        return;
    }
    // The row's PID value is the argument each collector receives.
    std::string argument = processRecord->valueOf("PID");
    cancelled.store(0);
    for (const char* id : kProcessMetrics) {
        const MetricDef* def = findMetricDef(metricDefs, id);
        if (!def) continue;
        say(format("开始采集：%s...", def->displayName().c_str()));
        if (std::unique_ptr<MetricTable> table = collectProcessMetric(*collectors, *def, argument)) {
            processRecord->addSubTable(std::move(table));
            say("\t检查成功。\r\n");
        } else {
            say("\t检查失败。\r\n");
        }
        if (cancelled.load() != 0) {
            say("检查系统被取消。\r\n");
            // A cancel drops the row's sub-tables, including those attached earlier in this run,
            // and leaves unsavedData unchanged.
            processRecord->clearSubTables();
            endRun();
            return;
        }
    }
    unsavedData = 1;
    say("系统监测完成\r\n");
    endRun();
}

std::string CCheckService::processReportName() const {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm_year counts from 1900, so this is the year since 2000 printed without padding; month and
    // day get two digits.
    std::string date = format("%d%02d%02d", tm.tm_year + 1900 - 2000, tm.tm_mon + 1, tm.tm_mday);
    return format("./%s_%s_%d.txt", processName.c_str(), date.c_str(), processId);
}

int CCheckService::checkProcess() {
    done.store(0);
    std::string path = processReportName();
    // Because of trunc, a second check of the same process on the same day overwrites the earlier
    // report.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        say(format("打开保存文件[%s]失败！", path.c_str()));
        endRun();
        return 0;
    }
    say(format("开始采集进程信息：%s[%d]\r\n", processName.c_str(), processId));
    cancelled.store(0);
    std::string argument = format("%d", processId);
    int sections = 0;
    bool wasCancelled = false;
    for (const char* id : kProcessMetrics) {
        const MetricDef* def = findMetricDef(metricDefs, id);
        if (!def) continue;
        say(format("开始采集：%s...", def->displayName().c_str()));
        if (std::unique_ptr<MetricTable> table = collectProcessMetric(*collectors, *def, argument)) {
            file << kSectionRule << '\n' << id << "信息" << '\n' << kSectionRule << '\n';
            renderProcessTable(file, *table, processViewOf(id));
            // Each section is flushed as it is written, so finished sections stay on disk when a
            // later collection is cancelled.
            file.flush();
            ++sections;
            say("\t检查成功。\r\n");
        } else {
            say("\t检查失败。\r\n");
        }
        if (cancelled.load() != 0) {
            say("检查进程被取消。\r\n");
            wasCancelled = true;
            // break rather than return, so endRun still runs but the completion message is
            // skipped.
            break;
        }
    }
    if (!wasCancelled) say(format("检查进程完成，信息保存在文件[%s]中。\r\n", path.c_str()));
    endRun();
    // The number of sections written, which is also 0 when the report file cannot be opened.
    return sections;
}

}  // namespace usorn
