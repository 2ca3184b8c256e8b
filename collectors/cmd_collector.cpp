/*
 * Turns a definition's script into a running process, with an optional target appended as one
 * final argument, and turns what the process writes into records of a MetricTable. In collectFor,
 * commandFor builds the argument vector and runCaptured runs it. A start failure, or a non-zero
 * exit when exitCodeChecked is 1, yields null. Otherwise splitOutputPieces cuts the output into
 * pieces of at most kPieceBytes and parseCommandOutput hands them to the parser the definition
 * names. finalizeAll runs only after parsing is done. runCommand shares only the splitting and
 * echoes the pieces to a stream.
 */
#include "collectors/cmd_collector.h"

#include "platform/process_runner.h"

namespace usorn {

namespace {

// Longest piece a line may form; a longer line continues in further pieces, which the parsers
// treat as separate lines.
constexpr size_t kPieceBytes = 255;

// Fixed ASCII white-space test with no locale involved; the Table parser splits columns on it, so
// a trailing LF never ends up inside the last column.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The script split into arguments; a target is one more argument, taken
// verbatim, so it can never add arguments or commands of its own.
std::vector<std::string> commandFor(const MetricDef& def, const std::optional<std::string>& target) {
    std::vector<std::string> argv = splitCommandLine(def.script);
    if (target) argv.push_back(*target);
    return argv;
}

// Takes its key from the table's counter but does not add the record; the caller must addRecord it
// afterwards.
std::unique_ptr<MetricRecord> newRecord(const MetricTable& table) {
    auto record = std::make_unique<MetricRecord>();
    record->key = table.nextKey();
    return record;
}

// Creates a new field from the definition holding this single sample and sets it on the record.
void setValue(MetricRecord& record, const FieldDef& def, std::string_view value) {
    auto field = std::make_unique<MetricField>(def);
    field->addSample(value);
    record.setField(std::move(field));
}

}  // namespace

std::vector<std::string> splitOutputPieces(std::string_view output) {
    std::vector<std::string> pieces;
    std::string line;
    // Empty pieces are never emitted; clear() after the move leaves line empty, because the state
    // of a moved-from string is unspecified.
    auto flush = [&] {
        if (!line.empty()) pieces.push_back(std::move(line));
        line.clear();
    };
    for (size_t i = 0; i < output.size(); ++i) {
        char c = output[i];
        // Only a CR directly followed by LF is dropped; a lone CR stays in the piece.
        if (c == '\r' && i + 1 < output.size() && output[i + 1] == '\n') continue;  // text mode: CR LF is LF
        line += c;
        // A 600-byte line without LF gives pieces of 255, 255 and 90 bytes. A 255-byte line
        // followed by LF gives a 255-byte piece and then a piece holding only the LF.
        if (c == '\n' || line.size() == kPieceBytes) flush();
    }
    flush();
    return pieces;
}

// Builds one record for the whole output. It is added to the table first and then filled through
// the raw pointer, which stays valid while the table owns it. It gets no key from nextKey. For
// each line, the first field whose script occurs anywhere in the line receives a value. An empty
// script matches every line it is reached on.
void parseKeyValue(const MetricDef& def, const std::vector<std::string>& lines, MetricTable& table) {
    auto owned = std::make_unique<MetricRecord>();
    MetricRecord* record = owned.get();
    table.addRecord(std::move(owned));
    for (const std::string& line : lines) {
        for (const auto& field : def.fields) {
            const std::string& key = field->script;
            if (!key.empty() && line.find(key) == std::string::npos) continue;
            // The value starts key.size()+1 bytes from the line start, not where find located the
            // key. For key "Free" and line "Free=42\n", from is 5 and the value is "42\n",
            // trailing LF included.
            size_t from = key.size() + 1;
            // A line no longer than the key plus one byte still sets the field, with an empty
            // value.
            std::string_view value = from < line.size() ? std::string_view(line).substr(from) : std::string_view();
            setValue(*record, *field, value);
            // Only one field per line; a later line that matches the same field sets it again.
            break;
        }
    }
}

void parseKeyValue2(const MetricDef& def, const std::vector<std::string>& lines, MetricTable& table) {
    // A skip of zero or below starts at the first piece; pieces before the skip index are ignored.
    for (size_t i = def.skip > 0 ? static_cast<size_t>(def.skip) : 0; i < lines.size(); ++i) {
        std::vector<std::string_view> pieces;
        std::string_view line = lines[i];
        size_t start = 0;
        // The <= lets a line ending in ':' run once more with start equal to the size; that empty
        // piece, like the one between "::", is dropped. "Name: x\n" yields "Name" and " x\n".
        while (start <= line.size()) {
            size_t colon = line.find(':', start);
            // When no colon follows, npos as the length takes the rest of the line.
            std::string_view piece = line.substr(start, colon == std::string_view::npos ? colon : colon - start);
            if (!piece.empty()) pieces.push_back(piece);
            if (colon == std::string_view::npos) break;
            start = colon + 1;
        }
        // A line with fewer than two pieces has no value: the missing piece is
        // taken as empty. Missing field definitions get no value.
        auto record = newRecord(table);
        // Only the first two pieces are used, so "a:b:c" stores "a" and "b". When a piece is
        // missing, its field is still set, with an empty value.
        if (def.fields.size() > 0) setValue(*record, *def.fields[0], pieces.size() > 0 ? pieces[0] : "");
        if (def.fields.size() > 1) setValue(*record, *def.fields[1], pieces.size() > 1 ? pieces[1] : "");
        table.addRecord(std::move(record));
    }
}

// Only a line with exactly as many white-space-separated columns as the definition has fields
// becomes a record. Its key comes from recordKey of the count of accepted lines, starting at 0,
// not from the table's counter.
void parseTable(const MetricDef& def, const std::vector<std::string>& lines, MetricTable& table) {
    int accepted = 0;
    for (size_t i = def.skip > 0 ? static_cast<size_t>(def.skip) : 0; i < lines.size(); ++i) {
        std::vector<std::string_view> pieces;
        std::string_view line = lines[i];
        size_t p = 0;
        while (p < line.size()) {
            while (p < line.size() && isSpace(line[p])) ++p;
            size_t b = p;
            while (p < line.size() && !isSpace(line[p])) ++p;
            if (p > b) pieces.push_back(line.substr(b, p - b));
        }
        // Rejected lines do not advance the key counter, so keys stay dense over accepted lines.
        if (pieces.size() != def.fields.size()) continue;
        auto record = std::make_unique<MetricRecord>();
        record->key = recordKey(static_cast<size_t>(accepted++));
        for (size_t k = 0; k < pieces.size(); ++k) setValue(*record, *def.fields[k], pieces[k]);
        table.addRecord(std::move(record));
    }
}

// One record per line after the skip. The whole piece, LF included, becomes the first field's
// value. With no fields, the records hold no field at all.
void parseLines(const MetricDef& def, const std::vector<std::string>& lines, MetricTable& table) {
    for (size_t i = def.skip > 0 ? static_cast<size_t>(def.skip) : 0; i < lines.size(); ++i) {
        auto record = newRecord(table);
        if (!def.fields.empty()) setValue(*record, *def.fields[0], lines[i]);
        table.addRecord(std::move(record));
    }
}

void parseCommandOutput(const MetricDef& def, const std::vector<std::string>& lines, MetricTable& table) {
    // Exact, case-sensitive comparison; any other text, including an empty one, selects the line
    // parser.
    if (def.parser == "KeyValue")
        parseKeyValue(def, lines, table);
    else if (def.parser == "KeyValue2")
        parseKeyValue2(def, lines, table);
    else if (def.parser == "Table")
        parseTable(def, lines, table);
    else
        parseLines(def, lines, table);
}

std::unique_ptr<MetricTable> CmdCollector::collect(const MetricDef& def) { return collectFor(def, std::nullopt); }

std::unique_ptr<MetricTable> CmdCollector::collectFor(const MetricDef& def, const std::optional<std::string>& target) {
    std::optional<CapturedRun> run = runCaptured(commandFor(def, target));
    if (!run) return nullptr;
    // The exit code is checked only when exitCodeChecked is exactly 1; any other value accepts
    // every exit code.
    if (def.exitCodeChecked == 1 && run->exitCode != 0) return nullptr;
    auto table = std::make_unique<MetricTable>(def);
    parseCommandOutput(def, splitOutputPieces(run->output), *table);
    table->finalizeAll();
    return table;
}

// Uses the command-line form of runCaptured. Each piece is written followed by '\n', so a line cut
// at 255 bytes comes out as several output lines.
bool CmdCollector::runCommand(const std::string& commandLine, std::ostream& out) {
    std::optional<CapturedRun> run = runCaptured(commandLine);
    if (!run) return false;
    for (const std::string& piece : splitOutputPieces(run->output)) out << piece << '\n';
    return true;
}

}  // namespace usorn
