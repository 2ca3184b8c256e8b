/*
 * Runs a path script of the form "list dir", "search dir/pattern" or "bigfile dir minimum" and
 * adds one record per found entry. Each command uses a DirectoryWalk subclass that calls
 * addEntryRecord, which fills every field of the definition by field name. A script with fewer
 * than two words, or a bigfile without a minimum, yields null. Any other first word yields an
 * empty finalized table.
 */
#include "collectors/path_collector.h"

#include <charconv>
#include <cstdlib>

#include "collectors/directory_walk.h"
#include "platform/program_dir.h"
#include "platform/wildcard.h"

namespace usorn {

namespace {

// Splits on spaces only: runs of spaces collapse, tabs stay inside words, and a path containing a
// space cannot be given.
std::vector<std::string> splitWords(const std::string& script) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < script.size()) {
        size_t begin = script.find_first_not_of(' ', at);
        if (begin == std::string::npos) break;
        size_t end = script.find(' ', begin);
        if (end == std::string::npos) end = script.size();
        words.push_back(script.substr(begin, end - begin));
        at = end;
    }
    return words;
}

// A signed decimal number from the start of the text (leading white space
// allowed, reading stops at the first non-digit, no digits give 0).
int64_t leadingNumber(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// Every field of the definition gets a field in the record. A field whose name is none of the five
// known ones gets no sample.
void addEntryRecord(MetricTable& table, const MetricDef& def, const std::string& directory, std::string_view name,
                    const EntryDetails& details, bool typeAlwaysFile) {
    auto record = std::make_unique<MetricRecord>();
    record->key = table.nextKey();
    char size[24];
    // 24 bytes hold any int64 in decimal (at most 20 characters), so the conversion always fits.
    auto [end, ec] = std::to_chars(size, size + sizeof size, details.size);
    for (const auto& fieldDef : def.fields) {
        auto field = std::make_unique<MetricField>(*fieldDef);
        const std::string& n = fieldDef->name;
        if (n == "Datetime")
            field->addSample(utcTimeText(details.lastWriteTime));
        else if (n == "Type")
            field->addSample(!typeAlwaysFile && details.isDirectory ? "D" : "F");
        else if (n == "Path")
            field->addSample(directory);
        else if (n == "Name")
            field->addSample(name);
        else if (n == "Size")
            field->addSample(std::string_view(size, static_cast<size_t>(end - size)));
        record->setField(std::move(field));
    }
    table.addRecord(std::move(record));
}

// Adds a record for every entry matching the pattern.
void addMatches(MetricTable& table, const MetricDef& def, const std::string& directory, const DirectoryHandle& handle,
                const DirectoryEntries& entries, const std::string& pattern) {
    // Unlike the file search, matching entries include subdirectories.
    bool everyName = matchesEveryName(pattern);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!everyName && !matchesWildcard(pattern, entries.name(i))) continue;
        EntryDetails details;
        if (!handle.details(entries.cName(i), details)) continue;  // vanished meanwhile
        addEntryRecord(table, def, directory, entries.name(i), details, false);
    }
}

// Adds records after a directory's subdirectories are done, so deeper entries come first.
class SearchWalk : public DirectoryWalk {
public:
    SearchWalk(MetricTable& table, const MetricDef& def, const std::string& pattern, bool recurse)
        : DirectoryWalk(Options{recurse, false}), table_(table), def_(def), pattern_(pattern) {}

protected:
    void onDirectoryDone(const std::string& directory, const DirectoryHandle& handle,
                         const DirectoryEntries& entries) override {
        addMatches(table_, def_, directory, handle, entries, pattern_);
    }

private:
    MetricTable& table_;
    const MetricDef& def_;
    const std::string& pattern_;
};

// Recurses always and skips pseudo file systems. Records are added from onEntry, so files appear
// in enumeration order before any later subdirectory is walked.
class BigFileWalk : public DirectoryWalk {
public:
    BigFileWalk(MetricTable& table, const MetricDef& def, int64_t minimum)
        : DirectoryWalk(Options{true, true}), table_(table), def_(def), minimum_(minimum) {}

protected:
    void onEntry(const std::string& directory, const DirectoryHandle& handle, const DirectoryEntries& entries,
                 size_t index) override {
        // Links are never big files: they are listed where their target lies.
        if (entries.kind(index) != EntryKind::Other) return;
        EntryDetails details;
        if (!handle.details(entries.cName(index), details) || details.isDirectory || details.isLink) return;
        // A minimum of zero or below lists every regular file.
        if (details.size >= minimum_) addEntryRecord(table_, def_, directory, entries.name(index), details, true);
    }

private:
    MetricTable& table_;
    const MetricDef& def_;
    int64_t minimum_;
};

}  // namespace

SearchTarget splitSearchArgument(const std::string& argument) {
    size_t separator = argument.rfind(kPathSeparator);
    if (separator == std::string::npos || separator == 0) return {std::string(".") + kPathSeparator, "*.*"};
    return {argument.substr(0, separator), argument.substr(separator + 1)};
}

void PathCollector::listDirectory(MetricTable& table, const MetricDef& def, const std::string& directory,
                                  const std::string& pattern) {
    SearchWalk walk(table, def, pattern, false);
    walk.run(directory);
}

void PathCollector::searchTree(MetricTable& table, const MetricDef& def, const std::string& directory,
                               const std::string& pattern) {
    SearchWalk walk(table, def, pattern, true);
    walk.run(directory);
}

void PathCollector::findBigFiles(MetricTable& table, const MetricDef& def, const std::string& directory,
                                 int64_t minimum) {
    BigFileWalk walk(table, def, minimum);
    walk.run(directory);
}

std::unique_ptr<MetricTable> PathCollector::collect(const MetricDef& def) {
    std::vector<std::string> words = splitWords(def.script);
    if (words.size() < 2) return nullptr;
    const std::string& command = words[0];
    // Without its minimum a "bigfile" script would list every file of the
    // disk; it is treated as a broken definition instead.
    if (command == "bigfile" && words.size() < 3) return nullptr;

    auto table = std::make_unique<MetricTable>(def);
    // list passes "*", so every entry of the one directory becomes a record.
    if (command == "list") {
        listDirectory(*table, def, words[1], "*");
    } else if (command == "search") {
        SearchTarget target = splitSearchArgument(words[1]);
        searchTree(*table, def, target.directory, target.pattern);
    } else if (command == "bigfile") {
        // leadingNumber reads "10MB" as 10 and "abc" as 0, which lists every file.
        findBigFiles(*table, def, words[1], leadingNumber(words[2]));
    }
    table->finalizeAll();
    return table;
}

}  // namespace usorn
