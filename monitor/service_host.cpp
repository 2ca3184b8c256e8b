/*
 * Runs the service loop. Each pass polls the monitoring metrics into today's data file, sleeps in
 * ticks so that a stop request is seen within one tick, then reads the local clock to reload the
 * settings, to leave on a new day, or to run the month's inspection once. The signal handlers only
 * set an atomic flag, and the loop reads it. runServiceMain fills each unset option with the real
 * clock, sleep, engine or step, so a test can replace any of them.
 */
#include "monitor/service_host.h"

#include <csignal>
#include <cstdio>
#include <thread>

#include "collectors/collector_registry.h"
#include "engine/check_data.h"
#include "engine/check_service.h"
#include "engine/metric_def.h"
#include "engine/notifier.h"
#include "engine/service_log.h"
#include "expr/report_file.h"
#include "expr/report_template.h"
#include "expr/report_writer.h"
#include "monitor/monitoring_file.h"
#include "monitor/old_file_cleanup.h"
#include "monitor/schedule_plan.h"
#include "platform/program_dir.h"

namespace usorn {

namespace {

// Each id is looked up in engine.metricDefs; an id without a definition or collector is skipped on
// every poll.
const char* const kMonitoringMetrics[] = {"netstat", "TotalPDH", "Win32_LogicalDisk", "logspace"};

// The handler does nothing but store to the atomic flag.
void onStopSignal(int) { serviceStopRequested().store(true); }

void log(const std::string& serviceLog, const std::string& text) {
    if (serviceLog.empty())
        appendServiceLog(text);
    else
        appendServiceLog(serviceLog, text);
}

std::tm localFields(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    return local;
}

}  // namespace

std::atomic<bool>& serviceStopRequested() {
    // Function-local static: the handlers and every loop share this one flag.
    static std::atomic<bool> requested{false};
    return requested;
}

bool installServiceStopHandlers() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // With short-circuit evaluation, SIGINT is not installed when installing SIGTERM fails; true
    // needs both.
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

void monitoringPoll(CCheckService& engine, const std::string& dir, std::time_t now, const std::string& serviceLog) {
    // Every poll configures the collectors again from the current settings, so settings reread by
    // readSettings reach the next poll.
    engine.collectors->forEach([&engine](MetricKind, ICollector& collector) {
        collector.configure(engine.settings());
        collector.prepare();
    });
    // The clean-up runs when 86400 or more seconds have passed since the time stored in
    // engine.lastCleanup.
    if (now - engine.lastCleanup > 86399) {
        deleteOldMonitoringFiles(dir, serviceLog);
        engine.lastCleanup = now;
    }
    for (const char* id : kMonitoringMetrics) {
        const MetricDef* def = findMetricDef(engine.metricDefs, id);
        if (!def) continue;
        ICollector* collector = engine.collectors->find(def->kind);
        if (!collector) continue;
        std::unique_ptr<MetricTable> table = collector->collect(*def);
        // A null table writes nothing, and a failed append is not reported.
        if (table) appendMonitoringTable(engine, dir, *table, now);
    }
}

void scheduledInspection(CCheckService& engine, const std::string& dir, const std::string& serviceLog) {
    deleteOldInspectionFiles(dir, serviceLog);
    log(serviceLog, "开始巡检...");
    // serviceMode is set only around runCheck, and the results are cleared before and after the
    // check so that no inspection state stays in the engine between polls.
    engine.serviceMode = true;
    engine.clearResults();
    engine.runCheck();
    engine.serviceMode = false;
    log(serviceLog, "保存巡检数据");
    engine.saveInspection(joinPath(dir, engine.proposedInspectionName()));
    log(serviceLog, "开始生成巡检报告...");
    ReportTemplate report;
    StderrNotifier notifier;
    if (loadReportTemplate(kInspectionReportTemplate, report, notifier)) {
        // The report name takes the real clock, not options.now.
        std::string path = joinPath(dir, reportFileName(engine.checkData, false, std::time(nullptr)));
        bool written = writeReport(path, report, engine.checkData, engine.settings());
        log(serviceLog, written ? "生成报告成功..." : "生成报告失败...");
    }
    engine.clearResults();
    log(serviceLog, "巡检结束...");
}

int runServiceMain(ServiceHostOptions options) {
    if (options.programDir.empty()) options.programDir = programDirectory();
    if (!options.now) options.now = [] { return std::time(nullptr); };
    if (!options.sleep) options.sleep = [](std::chrono::milliseconds span) { std::this_thread::sleep_for(span); };
    if (!options.makeEngine) {
        std::string serviceLog = options.serviceLog;
        options.makeEngine = [serviceLog] {
            CheckServiceSetup setup;
            setup.serviceLogPath = serviceLog;
            return std::make_unique<CCheckService>(setup);
        };
    }
    if (!options.poll) {
        // The default steps capture options by reference; this holds because they run only inside
        // this call, where options lives.
        options.poll = [&options](CCheckService& engine) {
            monitoringPoll(engine, options.programDir, options.now(), options.serviceLog);
        };
    }
    if (!options.inspection) {
        options.inspection = [&options](CCheckService& engine) {
            scheduledInspection(engine, options.programDir, options.serviceLog);
        };
    }
    std::atomic<bool>& stop = serviceStopRequested();

    std::unique_ptr<CCheckService> engine = options.makeEngine();
    // The plan is read once at start; later calls to readSettings do not change it.
    int plan = schedulePlan(engine->settingValue("schedule"));
    char text[64];
    std::snprintf(text, sizeof text, "服务启动,nSchedule=:%d", plan);
    log(options.serviceLog, text);
    std::tm remembered = localFields(options.now());
    int inspectedMonth = 0;

    while (!stop.load()) {
        options.poll(*engine);
        // With the defaults, 30 steps of 1000 ms give one poll every 30 seconds.
        for (int step = 0; step < options.ticksPerPoll && !stop.load(); ++step) options.sleep(options.tick);
        // A stop request never starts an inspection on its way out.
        if (stop.load()) break;
        std::time_t now = options.now();
        std::tm local = localFields(now);
        // An hour smaller than the last one seen, as at midnight or when clocks go back, rereads
        // the settings.
        if (local.tm_hour < remembered.tm_hour) engine->readSettings();
        if (local.tm_mday != remembered.tm_mday) break;
        remembered = local;
        // inspectedMonth holds 1 to 12 and starts at 0, so the first firing runs. Example: plan 1
        // matches about 120 polls during hour 3 of the 14th, but only the first one runs the
        // inspection.
        if (planFires(plan, now) && local.tm_mon + 1 != inspectedMonth) {
            options.inspection(*engine);
            inspectedMonth = local.tm_mon + 1;
        }
    }
    log(options.serviceLog, "服务停止");
    if (options.restart) options.restart();
    return 0;
}

}  // namespace usorn
