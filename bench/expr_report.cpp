// Filling the "process" and "UserDatabase" lists and writing the inspection
// report, beside libxlsxwriter writing the same number of cells alone.
//
// Sizes: 10,000 processes and 1,000 databases, scaled by the environment
// variable USORN_BENCH_SCALE (e.g. 0.1 for a quick run, 5 for a large one).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <xlsxwriter.h>

#include "engine/check_data.h"
#include "engine/notifier.h"
#include "expr/list_model.h"
#include "expr/report_template.h"
#include "expr/report_writer.h"
#include "expr/table_def.h"
#include "expr/table_fill.h"

namespace {

using namespace usorn;

double scale() {
    const char* text = std::getenv("USORN_BENCH_SCALE");
    const double s = text ? std::atof(text) : 1.0;
    return s > 0 ? s : 1.0;
}

size_t scaled(size_t n) { return std::max<size_t>(1, static_cast<size_t>(n * scale())); }

void setField(MetricRecord& record, const std::string& name, std::string value, FieldType type = FieldText) {
    auto field = std::make_unique<MetricField>();
    field->name = name;
    field->value = std::move(value);
    field->type = type;
    record.setField(std::move(field));
}

MetricTable& table(CheckData& data, const std::string& id, bool multi = true) {
    if (MetricTable* t = data.findTable(id)) return *t;
    auto t = std::make_unique<MetricTable>();
    t->id = id;
    t->isCollect = multi ? 1 : 0;
    MetricTable& ref = *t;
    data.putTable(std::move(t));
    return ref;
}

MetricRecord& addRecord(MetricTable& t, std::string key = {}) {
    auto record = std::make_unique<MetricRecord>();
    record->key = key.empty() ? t.nextKey() : std::move(key);
    MetricRecord& ref = *record;
    t.addRecord(std::move(record));
    return ref;
}

const CheckData& benchData() {
    static CheckData data = [] {
        CheckData d;
        const size_t processes = scaled(10000);
        const size_t databases = scaled(1000);
        MetricTable& process = table(d, "process");
        for (size_t i = 0; i < processes; ++i) {
            MetricRecord& r = addRecord(process, "proc" + std::to_string(i) + ".exe");
            setField(r, "PID", std::to_string(1000 + i), FieldNumber);
            setField(r, "CPU", std::to_string(i % 50) + ".25", FieldPercent);
            setField(r, "Mem", std::to_string(i % 400) + ".5", FieldPercent);
            setField(r, "Thread", std::to_string(i % 90), FieldNumber);
            setField(r, "Handle", std::to_string(i % 900), FieldNumber);
            setField(r, "ReadRate", "12.5", FieldPercent);
            setField(r, "WriteRate", "3.5", FieldPercent);
        }
        MetricTable& netstat = table(d, "netstat");
        for (size_t i = 0; i < scaled(1000); ++i) {
            MetricRecord& r = addRecord(netstat);
            setField(r, "PID", std::to_string(1000 + (i * 7) % processes));
            setField(r, "State", i % 3 ? "ESTABLISHED" : "LISTENING");
        }
        MetricTable& users = table(d, "UserDatabase");
        MetricTable& size = table(d, "db_size");
        MetricTable& logspace = table(d, "logspace");
        MetricTable& backups = table(d, "DBBackupSet");
        for (size_t i = 0; i < databases; ++i) {
            const std::string name = "db" + std::to_string(i);
            MetricRecord& db = addRecord(users);
            setField(db, "dbid", std::to_string(i + 1), FieldNumber);
            setField(db, "name", name);
            setField(db, "createDate", "2024-01-01 00:00:00");
            setField(db, "CompatibilityLevel", "140");
            setField(db, "State", "ONLINE");
            setField(db, "RecoveryModel", i % 4 ? "FULL" : "SIMPLE");
            for (const char* type : {"ROWS", "LOG"}) {
                MetricRecord& s = addRecord(size);
                setField(s, "name", name);
                setField(s, "Type", type);
                setField(s, "Size", std::to_string(100 + i));
            }
            MetricRecord& l = addRecord(logspace);
            setField(l, "DBName", name);
            setField(l, "Size", "512.5");
            setField(l, "Used", std::to_string(i % 100));
            for (int k = 0; k < 3; ++k) {
                MetricRecord& b = addRecord(backups);
                setField(b, "DBName", name);
                setField(b, "Type", k ? "L" : "D");
            }
        }
        MetricTable& pdh = table(d, "TotalPDH", false);
        MetricRecord& total = addRecord(pdh, "0");
        setField(total, "CPUUsage", "42.5");
        setField(total, "MEMFree", "2048");
        MetricRecord& cs = addRecord(table(d, "Win32_ComputerSystem", false), "0");
        setField(cs, "TotalPhysicalMemory", "16384");
        MetricRecord& si = addRecord(table(d, "systeminfo", false), "0");
        setField(si, "Name", "BENCH");
        return d;
    }();
    return data;
}

TableDefs& defs() {
    static TableDefs loaded = [] {
        TableDefs d;
        StderrNotifier notifier;
        loadTableDefs(d, notifier);
        return d;
    }();
    return loaded;
}

std::string outputPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("usorn-bench-") + std::to_string(getpid()) + name))
        .string();
}

void fillBoth() {
    ListModel processes;
    fillList(*findTableDef(defs(), "process"), processes, benchData());
    ListModel databases;
    fillList(*findTableDef(defs(), "UserDatabase"), databases, benchData());
    benchmark::DoNotOptimize(processes.rows.data());
    benchmark::DoNotOptimize(databases.rows.data());
}

// Cells the inspection report writes for the data set.
size_t reportCells(const ReportTemplate& report, const CheckData& data) {
    size_t cells = 0;
    for (const auto& item : report.items) {
        if (item->kind == RowItem::Title) ++cells;
        if (item->kind == RowItem::Row) cells += static_cast<const TRDef&>(*item).cells.size();
        if (item->kind != RowItem::Group) continue;
        const auto& group = static_cast<const GroupDef&>(*item);
        const MetricTable* t = data.findTable(group.data);
        if (!t) {
            ++cells;
            continue;
        }
        cells += group.head.cells.size();
        for (const auto& [key, record] : t->records)
            if (groupFilterMatches(group, *record)) cells += group.body.cells.size();
    }
    return cells;
}

bool writeInspectionReport(const std::string& path) {
    ReportTemplate report;
    StderrNotifier notifier;
    loadReportTemplate(245, report, notifier);
    return writeReport(path, report, benchData(), {});
}

void writePlainCells(const std::string& path, size_t cells) {
    lxw_workbook* workbook = workbook_new(path.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* format = workbook_add_format(workbook);
    format_set_border(format, LXW_BORDER_THIN);
    for (size_t i = 0; i < cells; ++i) {
        const std::string text = std::to_string(i % 1000) + ".50";
        worksheet_write_string(sheet, static_cast<lxw_row_t>(i / 4), static_cast<lxw_col_t>(i % 4), text.c_str(),
                               format);
    }
    workbook_close(workbook);
}

void BM_FillProcessAndDatabaseLists(benchmark::State& state) {
    benchData();
    defs();
    for (auto _ : state) fillBoth();
    state.counters["processes"] = static_cast<double>(benchData().findTable("process")->records.size());
    state.counters["databases"] = static_cast<double>(benchData().findTable("UserDatabase")->records.size());
}
BENCHMARK(BM_FillProcessAndDatabaseLists)->Unit(benchmark::kMillisecond);

void BM_WriteInspectionReport(benchmark::State& state) {
    const std::string path = outputPath("-report.xlsx");
    benchData();
    for (auto _ : state) {
        if (!writeInspectionReport(path)) state.SkipWithError("report not written");
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_WriteInspectionReport)->Unit(benchmark::kMillisecond);

void BM_LibxlsxwriterSameCells(benchmark::State& state) {
    ReportTemplate report;
    StderrNotifier notifier;
    loadReportTemplate(245, report, notifier);
    const size_t cells = reportCells(report, benchData());
    const std::string path = outputPath("-plain.xlsx");
    for (auto _ : state) writePlainCells(path, cells);
    state.counters["cells"] = static_cast<double>(cells);
    std::remove(path.c_str());
}
BENCHMARK(BM_LibxlsxwriterSameCells)->Unit(benchmark::kMillisecond);

// Both list fillings plus the report, timed against libxlsxwriter alone in
// the same iteration. ratio_fill: filling / library; ratio_report: report /
// library (what the report adds over writing its cells).
void BM_FillingAndReportAgainstLibrary(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    ReportTemplate report;
    StderrNotifier notifier;
    loadReportTemplate(245, report, notifier);
    const size_t cells = reportCells(report, benchData());
    defs();
    const std::string reportPath = outputPath("-report2.xlsx");
    const std::string plainPath = outputPath("-plain2.xlsx");
    double fill = 0, written = 0, plain = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        fillBoth();
        const auto t1 = Clock::now();
        writeInspectionReport(reportPath);
        const auto t2 = Clock::now();
        writePlainCells(plainPath, cells);
        const auto t3 = Clock::now();
        fill += std::chrono::duration<double>(t1 - t0).count();
        written += std::chrono::duration<double>(t2 - t1).count();
        plain += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["fill_ms"] = fill / n * 1e3;
    state.counters["report_ms"] = written / n * 1e3;
    state.counters["xlsx_only_ms"] = plain / n * 1e3;
    state.counters["ratio_fill"] = fill / plain;
    state.counters["ratio_report"] = written / plain;
    state.counters["cells"] = static_cast<double>(cells);
    std::remove(reportPath.c_str());
    std::remove(plainPath.c_str());
}
BENCHMARK(BM_FillingAndReportAgainstLibrary)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
