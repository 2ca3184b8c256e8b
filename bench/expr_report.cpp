// Filling the "process" and "UserDatabase" lists and writing the inspection
// report, beside libxlsxwriter writing the same number of cells alone.
//
// Sizes: 10,000 processes and 1,000 databases, scaled by the environment
// variable USORN_BENCH_SCALE (e.g. 0.1 for a quick run, 5 for a large one).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <ctime>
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

// A missing, zero, negative or unreadable USORN_BENCH_SCALE gives 1.0; atof returns 0 for text it
// cannot parse.
double scale() {
    const char* text = std::getenv("USORN_BENCH_SCALE");
    const double s = text ? std::atof(text) : 1.0;
    return s > 0 ? s : 1.0;
}

// Never below one, and the cast truncates: 1000 at scale 0.0015 is 1.5, which becomes 1.
size_t scaled(size_t n) { return std::max<size_t>(1, static_cast<size_t>(n * scale())); }

void setField(MetricRecord& record, const std::string& name, std::string value, FieldType type = FieldText) {
    auto field = std::make_unique<MetricField>();
    field->name = name;
    field->value = std::move(value);
    field->type = type;
    record.setField(std::move(field));
}

// An existing table for id is returned as it is, so repeated calls share one table; only a newly
// made table takes isCollect from multi.
MetricTable& table(CheckData& data, const std::string& id, bool multi = true) {
    if (MetricTable* t = data.findTable(id)) return *t;
    auto t = std::make_unique<MetricTable>();
    t->id = id;
    t->isCollect = multi ? 1 : 0;
    // The reference is taken before ownership moves into data, because t is empty after the move.
    MetricTable& ref = *t;
    data.putTable(std::move(t));
    return ref;
}

MetricRecord& addRecord(MetricTable& t, std::string key = {}) {
    auto record = std::make_unique<MetricRecord>();
    // An empty key asks the table for its next generated key; the process records instead use
    // their executable name.
    record->key = key.empty() ? t.nextKey() : std::move(key);
    MetricRecord& ref = *record;
    t.addRecord(std::move(record));
    return ref;
}

const CheckData& benchData() {
    // Built once by a static initializer, so every benchmark and iteration reads the same data,
    // and a benchmark that calls it before its loop keeps the building out of the timing.
    static CheckData data = [] {
        CheckData d;
        const size_t processes = scaled(10000);
        const size_t databases = scaled(1000);
        MetricTable& process = table(d, "process");
        for (size_t i = 0; i < processes; ++i) {
            MetricRecord& r = addRecord(process, "proc" + std::to_string(i) + ".exe");
            setField(r, "PID", std::to_string(1000 + i), FieldNumber);
            // Values vary with i so rows differ: i = 123 gives CPU 23.25, Mem 123.5, Thread 33 and
            // Handle 123.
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
            // The modulo keeps every connection on an existing process PID: i = 500 with 10000
            // processes gives PID 4500.
            setField(r, "PID", std::to_string(1000 + (i * 7) % processes));
            setField(r, "State", i % 3 ? "ESTABLISHED" : "LISTENING");
        }
        MetricTable& users = table(d, "UserDatabase");
        MetricTable& size = table(d, "db_size");
        MetricTable& logspace = table(d, "logspace");
        MetricTable& backups = table(d, "DBBackupSet");
        // Each database gets one UserDatabase record, two db_size records (ROWS and LOG), one
        // logspace record and three DBBackupSet records (one D, two L), linked by name; at the
        // default scale that is 1000, 2000, 1000 and 3000 records.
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
        // The totals tables are made with multi false and hold a single record keyed "0".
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
    // Loaded once on first use, like benchData, so repeated fills reuse the same definitions.
    static TableDefs loaded = [] {
        TableDefs d;
        StderrNotifier notifier;
        loadTableDefs(d, notifier);
        return d;
    }();
    return loaded;
}

std::string outputPath(const char* name) {
    // The process id keeps concurrent runs from sharing a file, and name gives each benchmark its
    // own file.
    return (std::filesystem::temp_directory_path() / (std::string("usorn-bench-") + std::to_string(getpid()) + name))
        .string();
}

// Fills both lists; the number of cells they show.
size_t fillBoth() {
    ListModel processes;
    // Needs definitions for "process" and "UserDatabase" among the loaded table definitions.
    fillList(*findTableDef(defs(), "process"), processes, benchData());
    ListModel databases;
    fillList(*findTableDef(defs(), "UserDatabase"), databases, benchData());
    // Keeps the compiler from dropping fills whose results are otherwise only counted.
    benchmark::DoNotOptimize(processes.rows.data());
    benchmark::DoNotOptimize(databases.rows.data());
    // Cells are rows times columns for each list: 10000 rows of 7 columns would count 70000.
    return processes.rows.size() * processes.columns.size() + databases.rows.size() * databases.columns.size();
}

// Cells the inspection report writes for the data set.
size_t reportCells(const ReportTemplate& report, const CheckData& data) {
    size_t cells = 0;
    for (const auto& item : report.items) {
        // Title, Row and Group are the only kinds that add cells; any other kind adds nothing.
        if (item->kind == RowItem::Title) ++cells;
        if (item->kind == RowItem::Row) cells += static_cast<const TRDef&>(*item).cells.size();
        if (item->kind != RowItem::Group) continue;
        const auto& group = static_cast<const GroupDef&>(*item);
        const MetricTable* t = data.findTable(group.data);
        // A group whose data table is absent counts as a single cell.
        if (!t) {
            ++cells;
            continue;
        }
        cells += group.head.cells.size();
        // Body cells repeat for each record passing the group's filter: a 5-cell body with 250
        // matching records adds 1250.
        for (const auto& [key, record] : t->records)
            if (groupFilterMatches(group, *record)) cells += group.body.cells.size();
    }
    return cells;
}

bool writeInspectionReport(const std::string& path) {
    ReportTemplate report;
    StderrNotifier notifier;
    // Template 245 is loaded on every call, so its loading is part of each timed report iteration.
    loadReportTemplate(245, report, notifier);
    return writeReport(path, report, benchData(), {});
}

void writePlainCells(const std::string& path, size_t cells) {
    // Cells go four to a row with one thin-border format; cell 10 lands at row 2, column 2.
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

double threadSeconds() {
    timespec t{};
    // Counts processor time of the calling thread only, so waiting on the disk or work in other
    // threads is left out.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

size_t inspectionReportCells() {
    ReportTemplate report;
    StderrNotifier notifier;
    // Loads the same template 245 as writeInspectionReport, so the count matches the cells that
    // function writes.
    loadReportTemplate(245, report, notifier);
    return reportCells(report, benchData());
}

void BM_FillProcessAndDatabaseLists(benchmark::State& state) {
    // Called before the loop so building the data and loading the definitions stay outside the
    // timing.
    benchData();
    defs();
    size_t cells = 0;
    // Every iteration fills the same data, so the count from the last iteration stands for all of
    // them.
    for (auto _ : state) cells = fillBoth();
    state.counters["processes"] = static_cast<double>(benchData().findTable("process")->records.size());
    state.counters["databases"] = static_cast<double>(benchData().findTable("UserDatabase")->records.size());
    state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_FillProcessAndDatabaseLists)->Unit(benchmark::kMillisecond);

void BM_WriteInspectionReport(benchmark::State& state) {
    // One path is overwritten by every iteration and removed after the loop.
    const std::string path = outputPath("-report.xlsx");
    benchData();
    for (auto _ : state) {
        if (!writeInspectionReport(path)) state.SkipWithError("report not written");
    }
    // The cell count is taken after the loop, outside the timing.
    state.counters["cells"] = static_cast<double>(inspectionReportCells());
    std::remove(path.c_str());
}
BENCHMARK(BM_WriteInspectionReport)->Unit(benchmark::kMillisecond);

// libxlsxwriter alone writing as many cells as the report.
void BM_LibxlsxwriterReportCells(benchmark::State& state) {
    // Counted before the loop, so the plain write produces exactly as many cells as the report.
    const size_t cells = inspectionReportCells();
    const std::string path = outputPath("-plain.xlsx");
    for (auto _ : state) writePlainCells(path, cells);
    state.counters["cells"] = static_cast<double>(cells);
    std::remove(path.c_str());
}
BENCHMARK(BM_LibxlsxwriterReportCells)->Unit(benchmark::kMillisecond);

// Filling both lists and writing the report, against libxlsxwriter alone
// writing as many cells as were evaluated (list cells plus report cells), in
// thread CPU time of the same iteration. ratio < 1: evaluating and filling
// costs less than writing the cells. report_vs_library compares the report
// with libxlsxwriter writing only the report's own cells.
void BM_EvaluationAgainstLibrary(benchmark::State& state) {
    defs();
    const size_t reportCellCount = inspectionReportCells();
    const std::string reportPath = outputPath("-report2.xlsx");
    const std::string plainPath = outputPath("-plain2.xlsx");
    double fill = 0, written = 0, plain = 0, plainReport = 0;
    size_t evaluated = 0;
    for (auto _ : state) {
        // Four timestamps split each iteration: t0 to t1 filling, t1 to t2 the report, t2 to t3
        // the plain write of every evaluated cell, t3 to t4 the plain write of the report's cells
        // alone.
        const double t0 = threadSeconds();
        const size_t listCells = fillBoth();
        const double t1 = threadSeconds();
        writeInspectionReport(reportPath);
        const double t2 = threadSeconds();
        evaluated = listCells + reportCellCount;
        writePlainCells(plainPath, evaluated);
        const double t3 = threadSeconds();
        writePlainCells(plainPath, reportCellCount);
        const double t4 = threadSeconds();
        fill += t1 - t0;
        written += t2 - t1;
        plain += t3 - t2;
        plainReport += t4 - t3;
        // With UseManualTime only filling plus the report (t2 − t0) counts as the iteration's
        // time; the plain writes are measured for the counters alone.
        state.SetIterationTime(t2 - t0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["fill_ms"] = fill / n * 1e3;
    state.counters["report_ms"] = written / n * 1e3;
    state.counters["xlsx_same_cells_ms"] = plain / n * 1e3;
    // Filling 20 ms and report 60 ms against a plain write of 100 ms give a ratio of 0.8.
    state.counters["ratio"] = (fill + written) / plain;
    state.counters["report_vs_library"] = written / plainReport;
    state.counters["cells"] = static_cast<double>(evaluated);
    std::remove(reportPath.c_str());
    std::remove(plainPath.c_str());
}
BENCHMARK(BM_EvaluationAgainstLibrary)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
