/*
 * Writes a report template and the data set into one worksheet of a new xlsx workbook through
 * libxlsxwriter. SheetWriter walks the template items top to bottom from the start cell, and the
 * current row r advances once per title, row, group head and passing group record. Group body
 * cells are evaluated per record with a JoinIndex shared by the whole sheet, and cells with a
 * critical text are coloured by reportCritical. The workbook is written to a temporary file beside
 * the target and renamed over it only after it has closed successfully.
 */
#include "expr/report_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include <xlsxwriter.h>

#include "engine/text_codec.h"
#include "expr/join_index.h"
#include "expr/number_text.h"
#include "expr/report_critical.h"

namespace usorn {

namespace {

// The longest text a spreadsheet cell holds, in characters.
constexpr size_t kMaxCellCharacters = 32767;

// Cell text as the workbook takes it: UTF-8, at most the cell limit.
std::string sheetText(const std::string& text) {
    std::string utf8 = decodeLegacyText(text);
    size_t characters = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        // Counts characters by skipping UTF-8 continuation bytes. The cut falls on the lead byte
        // of character 32768, so no partial sequence is left.
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
        if (++characters > kMaxCellCharacters) {
            utf8.resize(i);
            break;
        }
    }
    return utf8;
}

struct Formats {
    lxw_format* cell;
    lxw_format* title;
    lxw_format* centredTitle;
    lxw_format* alarm;
    lxw_format* pass;
};

// Colours here are 0xRRGGBB as libxlsxwriter takes them, unlike the list colours. The workbook
// owns the formats, and they are made once per sheet.
Formats createFormats(lxw_workbook* workbook) {
    Formats f{};
    f.cell = workbook_add_format(workbook);
    format_set_border(f.cell, LXW_BORDER_THIN);
    format_set_shrink(f.cell);

    f.title = workbook_add_format(workbook);
    format_set_border(f.title, LXW_BORDER_THIN);
    format_set_bg_color(f.title, 0xDCDCDC);
    format_set_bold(f.title);

    f.centredTitle = workbook_add_format(workbook);
    format_set_align(f.centredTitle, LXW_ALIGN_CENTER);
    format_set_bg_color(f.centredTitle, 0xFFFFFF);
    format_set_bold(f.centredTitle);

    f.alarm = workbook_add_format(workbook);
    format_set_border(f.alarm, LXW_BORDER_THIN);
    format_set_shrink(f.alarm);
    format_set_font_color(f.alarm, 0xFF0000);

    f.pass = workbook_add_format(workbook);
    format_set_border(f.pass, LXW_BORDER_THIN);
    format_set_shrink(f.pass);
    format_set_font_color(f.pass, 0x00DD00);
    return f;
}

class SheetWriter {
public:
    SheetWriter(lxw_workbook* workbook, ReportTemplate& report, const CheckData& data, const SettingsMap& settings)
        : worksheet(workbook_add_worksheet(workbook, nullptr)),
          report(report),
          data(data),
          settings(settings),
          c0(static_cast<lxw_col_t>(report.startColumn)),
          r(static_cast<lxw_row_t>(report.startRow)) {
        // Widths are set before any row is written and pass no format, so they do not need the
        // formats made below.
        setWidths();
        formats = createFormats(workbook);
    }

    void writeItems() {
        for (auto& item : report.items) {
            switch (item->kind) {
                case RowItem::Title: writeTitle(static_cast<const TitleDef&>(*item)); break;
                case RowItem::Row: writeRow(static_cast<TRDef&>(*item)); break;
                case RowItem::Group: writeGroup(static_cast<GroupDef&>(*item)); break;
                default: break;
            }
        }
    }

private:
    void setWidths() {
        if (report.widths.empty()) {
            const double defaults[] = {16, 28, 16, 28};
            // Without a widths text, four columns from the start column get widths of 16, 28, 16
            // and 28.
            for (lxw_col_t i = 0; i < 4; ++i) worksheet_set_column(worksheet, c0 + i, c0 + i, defaults[i], nullptr);
            return;
        }
        lxw_col_t i = 0;
        size_t start = 0;
        const std::string& widths = report.widths;
        while (start <= widths.size()) {
            size_t end = widths.find(',', start);
            if (end == std::string::npos) end = widths.size();
            // Empty pieces neither set a width nor advance the column, so "20,,30" sets 20 and 30
            // on the first two columns. Widths are read as integers, so "12.5" gives 12.
            if (end > start) {
                const double width = integerOf(std::string_view(widths).substr(start, end - start));
                worksheet_set_column(worksheet, c0 + i, c0 + i, width, nullptr);
                ++i;
            }
            start = end + 1;
        }
    }

    lxw_format* valueFormat(const CellDef& cell, const std::string& text) const {
        // Cells without a critical text use the plain format. The others are red when alarming and
        // green otherwise.
        if (cell.critical.empty()) return formats.cell;
        return reportCritical(cell.critical, text) ? formats.alarm : formats.pass;
    }

    void put(lxw_col_t column, const std::string& text, lxw_format* format) {
        worksheet_write_string(worksheet, r, column, sheetText(text).c_str(), format);
    }

    void merge(lxw_col_t first, lxw_col_t last, const std::string& text, lxw_format* format) {
        // A span of one column is written as a plain cell rather than a merged range.
        if (last <= first) {
            put(first, text, format);
            return;
        }
        worksheet_merge_range(worksheet, r, first, r, last, sheetText(text).c_str(), format);
    }

    void writeTitle(const TitleDef& title) {
        lxw_format* format = title.align.find("center") != std::string::npos ? formats.centredTitle : formats.title;
        // Titles always span the four columns from the start column, with a default row height of
        // 16.
        merge(c0, c0 + 3, title.text, format);
        worksheet_set_row(worksheet, r, title.height != 0 ? title.height : 16, nullptr);
        ++r;
    }

    void writeRow(TRDef& row) {
        for (size_t i = 0; i < row.cells.size(); ++i) {
            CellDef& cell = *row.cells[i];
            // A cell with a cfgKey shows that setting's value, or "" when it is unset. Otherwise
            // it is evaluated against the whole data set.
            const std::string text = cell.cfgKey.empty() ? cell.evalTable(data, cell.dataType) : setting(cell.cfgKey);
            const lxw_col_t column = c0 + static_cast<lxw_col_t>(i);
            // Columns follow the cell's index, not the spans before it. Colspan 2 on the cell at
            // index 1 merges the columns c0+1 and c0+2.
            if (cell.colspan > 0) {
                merge(column, column + static_cast<lxw_col_t>(cell.colspan) - 1, text, valueFormat(cell, text));
            } else {
                put(column, text, valueFormat(cell, text));
            }
        }
        if (row.height != 0) worksheet_set_row(worksheet, r, row.height, nullptr);
        ++r;
    }

    void writeGroup(GroupDef& group) {
        const MetricTable* table = data.findTable(group.data);
        if (!table) {
            // A missing table still takes one row, so the items that follow keep their place.
            merge(c0, c0 + 3, "no data", formats.cell);
            ++r;
            return;
        }
        for (size_t j = 0; j < group.head.cells.size(); ++j) {
            CellDef& cell = *group.head.cells[j];
            put(c0 + static_cast<lxw_col_t>(j), cell.evalTable(data, cell.dataType), formats.cell);
        }
        ++r;
        for (const auto& [key, record] : table->records) {
            // A group whose filter has no operator writes its heading and no records.
            if (!groupFilterMatches(group, *record)) continue;
            for (size_t j = 0; j < group.body.cells.size(); ++j) {
                CellDef& cell = *group.body.cells[j];
                // The shared index lets joins from each row look up the joined table without
                // rescanning it.
                const std::string text = cell.evalRecord(data, *record, cell.dataType, &index);
                put(c0 + static_cast<lxw_col_t>(j), text, valueFormat(cell, text));
            }
            ++r;
        }
    }

    std::string setting(const std::string& key) const {
        auto it = settings.find(key);
        return it == settings.end() ? std::string() : it->second;
    }

    lxw_worksheet* worksheet;
    ReportTemplate& report;
    const CheckData& data;
    const SettingsMap& settings;
    Formats formats{};
    JoinIndex index;
    lxw_col_t c0;
    lxw_row_t r;
};

// Whether the final path may be written: not a directory, and an existing
// file must be writable and not marked read-only.
bool targetWritable(const std::string& path) {
    struct stat info {};
    // A path that cannot be stat'ed, such as one that does not exist yet, counts as writable, and
    // creating the file decides later.
    if (stat(path.c_str(), &info) != 0) return true;
    if (S_ISDIR(info.st_mode)) return false;
    if ((info.st_mode & 0222) == 0) return false;
    return access(path.c_str(), W_OK) == 0;
}

// A new empty file beside path, named after it; "" when none can be made.
std::string temporaryBeside(const std::string& path) {
    std::vector<char> name(path.begin(), path.end());
    const char suffix[] = ".tmp-XXXXXX";
    // sizeof includes the terminating NUL, which mkstemp needs, so "out.xlsx" becomes
    // "out.xlsx.tmp-" plus six random characters.
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    const int fd = mkstemp(name.data());
    if (fd < 0) return {};
    // The report gets the permissions of any new file, not those of a
    // private temporary file.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    return name.data();
}

}  // namespace

bool writeReport(const std::string& path, ReportTemplate& report, const CheckData& data,
                 const SettingsMap& settings) {
    if (path.empty() || !targetWritable(path)) return false;
    const std::string temporary = temporaryBeside(path);
    if (temporary.empty()) return false;

    // libxlsxwriter writes the file only when the workbook is closed, so the target is untouched
    // until the rename.
    lxw_workbook* workbook = workbook_new(temporary.c_str());
    if (!workbook) {
        std::remove(temporary.c_str());
        return false;
    }
    // The sheet, its formats and all rows must be complete before workbook_close, which serialises
    // them.
    SheetWriter sheet(workbook, report, data, settings);
    sheet.writeItems();
    const bool written = workbook_close(workbook) == LXW_NO_ERROR;
    // On a failed close or rename the temporary file is removed, and any existing target keeps its
    // old content.
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace usorn
