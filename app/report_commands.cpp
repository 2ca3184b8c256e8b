// usorn report [--checklist] [--in FILE.cis] [--out PATH]
// usorn table ID [--in FILE.cis] [--from TABLE]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/cli_commands.h"
#include "engine/check_service.h"
#include "engine/text_codec.h"
#include "expr/list_rules.h"
#include "expr/report_file.h"
#include "expr/report_template.h"
#include "expr/report_writer.h"
#include "expr/table_def.h"
#include "expr/table_fill.h"

namespace usorn {

namespace {

// Progress of a fresh check, on standard error so that standard output
// keeps only the result.
class StderrProgress : public IProgress {
public:
    // Runs the report and table subcommands. Both take their data through loadData: the inspection
    // given by --in, or a full check run on the spot with progress on standard error and without
    // Ctrl-C handling. report loads the record-sheet or checklist template, names the workbook
    // from the data and the current time, and writes it. table loads the table definitions and
    // fills a ListModel in one of three ways: key-value, from a chosen data-set table, or by the
    // definition itself. It prints that list as aligned columns, showing alarming cells in red on
    // a terminal and marked with "!" elsewhere. Carriage returns are removed from progress text
    // before it is written.
    void appendText(const std::string& text) override {
        std::string out;
        out.reserve(text.size());
        for (char c : text)
            if (c != '\r') out += c;
        std::fwrite(out.data(), 1, out.size(), stderr);
    }
    void finished() override {}
};

// The data set to work on: the inspection file's, or a fresh check's.
bool loadData(CCheckService& engine, const std::string& in) {
    if (!in.empty()) {
        const InspectionStatus status = engine.openInspection(in);
        if (status != InspectionStatus::Ok) {
            std::cerr << "usorn: " << in << ": " << inspectionStatusText(status) << std::endl;
            return false;
        }
        return true;
    }
    // The progress object lives only in this scope, so the engine's pointer to it is cleared once
    // the check returns.
    StderrProgress progress;
    engine.progress = &progress;
    engine.runCheck();
    engine.progress = nullptr;
    return true;
}

int runReportCommand(bool checklist, const std::string& in, const std::string& out) {
    CCheckService engine;
    if (!loadData(engine, in)) return 1;
    ReportTemplate report;
    StderrNotifier notifier;
    if (!loadReportTemplate(checklist ? kChecklistTemplate : kInspectionReportTemplate, report, notifier)) {
        std::cerr << kTemplateLoadFailed << std::endl;
        return 1;
    }
    // The default name depends on the check data and the current time.
    const std::string name = reportFileName(engine.checkData, checklist, std::time(nullptr));
    std::string path = out.empty() ? name : out;
    std::error_code error;
    // When --out names an existing directory, the default name is placed inside it, e.g. "/tmp"
    // becomes "/tmp/<name>". The error_code overload keeps a failed lookup from throwing; the path
    // is then used as a file name.
    if (!out.empty() && std::filesystem::is_directory(out, error)) path = (std::filesystem::path(out) / name).string();
    if (!writeReport(path, report, engine.checkData, engine.settings())) {
        std::cerr << kReportFailed << std::endl;
        return 1;
    }
    std::cout << kReportWritten << path << std::endl;
    return 0;
}

// Cells wider than this do not widen their column; they are printed whole.
constexpr size_t kWidestAlignedColumn = 40;

// What a result list shows, as text: headings, a rule, the rows. Alarming
// cells are red on a terminal; elsewhere they are marked with a leading "!".
void printList(const ListModel& list, bool terminal) {
    const size_t columns = list.columns.size();
    std::vector<size_t> widths(columns, 0);
    auto widen = [&](size_t c, const std::string& text) {
        // The width is the display width from gbWidth, plus 1 for the "!" used off a terminal,
        // capped at 40. For example, a 6-wide cell needs 7 off a terminal, and a 55-wide cell only
        // widens its column to 40.
        widths[c] = std::max(widths[c], std::min(gbWidth(text) + (terminal ? 0 : 1), kWidestAlignedColumn));
    };
    if (list.showHeader)
        for (size_t c = 0; c < columns; ++c) widen(c, list.columns[c].heading);
    for (const ListRow& row : list.rows)
        for (size_t c = 0; c < columns && c < row.cells.size(); ++c) widen(c, row.cells[c]);

    bool marked = false;
    auto printRow = [&](const std::vector<std::string>& cells, const std::vector<bool>& alarming) {
        std::string line;
        for (size_t c = 0; c < columns; ++c) {
            // Rows with fewer cells than there are columns print blanks for the rest.
            std::string text = c < cells.size() ? cells[c] : std::string();
            if (alarming[c] && !terminal) text = "!" + text;
            const bool last = c + 1 == columns;
            // The last column is never padded, so long final cells add no trailing blanks.
            const std::string padded = last ? text : gbPadRight(text, widths[c]);
            if (alarming[c] && terminal) {
                // The escape codes wrap text that is already padded, so they take no part in the
                // width.
                line += "\x1b[31m" + padded + "\x1b[0m";
            } else {
                line += padded;
            }
            if (!last) line += "  ";
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::cout << line << '\n';
    };

    if (list.showHeader) {
        std::vector<std::string> headings;
        for (const ListColumn& column : list.columns) headings.push_back(column.heading);
        printRow(headings, std::vector<bool>(columns, false));
        std::string rule;
        // The rule under the headings uses the same widths and the same two-blank gaps as the
        // rows.
        for (size_t c = 0; c < columns; ++c) rule += std::string(widths[c], '-') + (c + 1 < columns ? "  " : "");
        std::cout << rule << '\n';
    }
    for (size_t r = 0; r < list.rows.size(); ++r) {
        std::vector<bool> alarming(columns, false);
        for (size_t c = 0; c < columns && c < list.rows[r].cells.size(); ++c) {
            // Any rule colour other than black counts as alarming.
            alarming[c] = ruleColor(list, static_cast<int32_t>(r), static_cast<int32_t>(c), list.rows[r].cells[c]) !=
                          kTextBlack;
            marked = marked || alarming[c];
        }
        printRow(list.rows[r].cells, alarming);
    }
    // The legend appears only when at least one "!" was printed.
    if (marked && !terminal) std::cout << "(! marks an alarming value)\n";
    std::cout.flush();
}

int runTableCommand(const std::string& id, const std::string& in, const std::string& from) {
    TableDefs defs;
    StderrNotifier notifier;
    loadTableDefs(defs, notifier);
    TableDef* def = findTableDef(defs, id);
    if (!def) {
        std::cerr << "usorn: no table definition \"" << id << "\"; there are:";
        for (const auto& [known, unused] : defs) std::cerr << ' ' << known;
        std::cerr << std::endl;
        return 1;
    }
    // A definition with headings whose data is "%" takes its rows only from --from, so it fails
    // before any data is loaded.
    if (def->heading && def->data == "%" && from.empty()) {
        std::cerr << "usorn: table definition \"" << id << "\" lists a table chosen with --from" << std::endl;
        return 1;
    }
    CCheckService engine;
    if (!loadData(engine, in)) return 1;
    ListModel list;
    // Definitions without headings list key-value pairs. Otherwise --from selects the source
    // table, and without it the definition's own data is used.
    if (!def->heading) {
        fillKeyValueList(*def, list, engine.checkData);
    } else if (!from.empty()) {
        fillListFrom(*def, list, engine.checkData, from);
    } else {
        fillList(*def, list, engine.checkData);
    }
    // Colour is used only when standard output is a terminal.
    printList(list, isatty(STDOUT_FILENO) != 0);
    return 0;
}

}  // namespace

void registerReportCommands(CLI::App& app, CliContext& context) {
    CLI::App* report = app.add_subcommand("report", "Write the inspection record sheet (or the checklist) as .xlsx");
    // The values are shared because CLI11 fills them during parsing and the stored action reads
    // them afterwards.
    auto checklist = std::make_shared<bool>(false);
    auto in = std::make_shared<std::string>();
    auto out = std::make_shared<std::string>();
    report->add_flag("--checklist", *checklist, "write the implementation checklist instead");
    report->add_option("--in", *in, "inspection file (.cis) to report on (default: run a full check now)");
    report->add_option("--out", *out,
                       "workbook to write, or a folder for the default name "
                       "(default: <computer>_Report<date>.xlsx here)");
    report->callback([&context, checklist, in, out] {
        context.run = [checklist, in, out] { return runReportCommand(*checklist, *in, *out); };
    });

    CLI::App* table = app.add_subcommand("table", "Print a result list as the result pages show it");
    auto id = std::make_shared<std::string>();
    auto tableIn = std::make_shared<std::string>();
    auto from = std::make_shared<std::string>();
    table->add_option("ID", *id, "table definition id, e.g. total, process, UserDatabase")->required();
    table->add_option("--in", *tableIn, "inspection file (.cis) to read (default: run a full check now)");
    table->add_option("--from", *from, "take the rows from this data-set table (for DBPerfTable)");
    table->callback([&context, id, tableIn, from] {
        context.run = [id, tableIn, from] { return runTableCommand(*id, *tableIn, *from); };
    });
}

}  // namespace usorn
