/*
 * Reads an inspection body in the layout that encodeTable and encodeLogSources write.
 * InspectionDecoder is a cursor whose reads either consume exactly their bytes and return true, or
 * return false. decodeTable, skipTable and decodeLogSources chain those reads, and table blocks
 * nest through record sub-tables down to a depth limit. skipTable walks the same layout without
 * building anything, so a caller can find where each block ends and decode the blocks separately.
 */
#include "engine/inspection_decoder.h"

#include <cstring>
#include <memory>

#include "engine/text_codec.h"

namespace usorn {

namespace {

// These are built from the layout, where a text is at least its terminator and an i32 is four
// bytes. A record is two texts plus its field and sub-table counts. A field is six texts plus its
// type and factor. A log entry is five texts plus its value.
constexpr size_t kMinFieldNameBytes = 1;
constexpr size_t kMinRecordBytes = 1 + 1 + 4 + 4;
constexpr size_t kMinFieldBytes = 1 + 1 + 4 + 1 + 1 + 1 + 1 + 4;
constexpr size_t kMinLogEntryBytes = 5 + 4;
// Sub-tables hang under the records of a table (one level in practice);
// deeper nesting only comes from a damaged or hostile file.
constexpr int kMaxNesting = 8;

}  // namespace

// On success the cursor ends just past the terminator; with no terminator before the end it
// returns false, leaving the cursor and out unchanged.
bool InspectionDecoder::text(std::string& out) {
    // Texts are short: one pass finds the terminator and notes whether any
    // byte is outside ASCII.
    const char* q = p_;
    unsigned char high = 0;
    while (q < end_ && *q != '\0') high |= static_cast<unsigned char>(*q++);
    if (q == end_) return false;
    std::string_view raw(p_, static_cast<size_t>(q - p_));
    p_ = q + 1;
    // ORing the bytes leaves the top bit clear only when every byte is ASCII: "ab" gives 0x63, so
    // the UTF-8 check is skipped.
    if (high < 0x80 || isValidUtf8(raw)) {
        out.clear();
        out.append(raw);
    } else {
        out = gb18030ToUtf8(raw);
    }
    return true;
}

bool InspectionDecoder::skipText() {
    const void* zero = std::memchr(p_, '\0', static_cast<size_t>(end_ - p_));
    if (!zero) return false;
    p_ = static_cast<const char*>(zero) + 1;
    return true;
}

// Little-endian: bytes 01 00 00 00 give 1, and FF FF FF FF give -1 after the cast to signed.
bool InspectionDecoder::i32(int32_t& v) {
    if (end_ - p_ < 4) return false;
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<unsigned char>(p_[i])) << (8 * i);
    p_ += 4;
    v = static_cast<int32_t>(u);
    return true;
}

bool InspectionDecoder::i16(int16_t& v) {
    if (end_ - p_ < 2) return false;
    uint16_t u = static_cast<uint16_t>(static_cast<unsigned char>(p_[0]) | (static_cast<unsigned char>(p_[1]) << 8));
    p_ += 2;
    v = static_cast<int16_t>(u);
    return true;
}

bool InspectionDecoder::skip(size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) return false;
    p_ += n;
    return true;
}

// Negative counts fail. Dividing the bytes left, rather than multiplying the count, cannot
// overflow: with 20 bytes left and 11 per item, at most 1 item fits, so a count of 2 fails. The
// four count bytes stay consumed even then.
bool InspectionDecoder::count(size_t& n, size_t minItemBytes) {
    int32_t v;
    if (!i32(v) || v < 0) return false;
    if (static_cast<size_t>(v) > static_cast<size_t>(end_ - p_) / minItemBytes) return false;
    n = static_cast<size_t>(v);
    return true;
}

// Returns false at the first bad read and leaves table partly filled; field names are appended to
// what table.fieldNames already held.
bool decodeTable(InspectionDecoder& in, MetricTable& table, int depth) {
    if (depth > kMaxNesting) return false;
    size_t names, records;
    if (!in.text(table.id) || !in.i16(table.isCollect) || !in.count(names, kMinFieldNameBytes)) return false;
    // Grown name by name: a damaged count must not allocate ahead of the
    // bytes that back it.
    for (size_t i = 0; i < names; ++i)
        if (!in.text(table.fieldNames.emplace_back())) return false;
    if (!in.count(records, kMinRecordBytes)) return false;
    std::string key, name;
    for (size_t r = 0; r < records; ++r) {
        auto record = std::make_unique<MetricRecord>();
        size_t fields, subs;
        // The first text is the map key the record is filed under; the second is stored in the
        // record, and a later key seen twice keeps the later record.
        if (!in.text(key) || !in.text(record->key) || !in.count(fields, kMinFieldBytes)) return false;
        for (size_t f = 0; f < fields; ++f) {
            auto field = std::make_unique<MetricField>();
            int32_t type;
            if (!in.text(name) || !in.text(field->name) || !in.i32(type) || !in.text(field->value) ||
                !in.text(field->maxValue) || !in.text(field->minValue) || !in.text(field->unit) ||
                !in.i32(field->factor))
                return false;
            field->type = static_cast<FieldType>(type);
            // Names come in order, so the end is the place to insert; a
            // name seen twice keeps the later field.
            record->fields.insert_or_assign(record->fields.end(), name, std::move(field));
        }
        // Each sub-table is read one depth deeper, so a table nested nine levels below the top one
        // fails.
        if (!in.count(subs, kMinTableBytes)) return false;
        for (size_t s = 0; s < subs; ++s) {
            auto sub = std::make_unique<MetricTable>();
            if (!decodeTable(in, *sub, depth + 1)) return false;
            record->addSubTable(std::move(sub));
        }
        table.records.insert_or_assign(table.records.end(), key, std::move(record));
    }
    return true;
}

// Consumes exactly the bytes decodeTable would, with the same count and depth checks, but copies
// no text: skip(2) stands for isCollect, and each skip(4) for a field's type or factor.
bool skipTable(InspectionDecoder& in, int depth) {
    if (depth > kMaxNesting) return false;
    size_t names, records;
    if (!in.skipText() || !in.skip(2) || !in.count(names, kMinFieldNameBytes)) return false;
    for (size_t i = 0; i < names; ++i)
        if (!in.skipText()) return false;
    if (!in.count(records, kMinRecordBytes)) return false;
    for (size_t r = 0; r < records; ++r) {
        size_t fields, subs;
        if (!in.skipText() || !in.skipText() || !in.count(fields, kMinFieldBytes)) return false;
        for (size_t f = 0; f < fields; ++f) {
            if (!in.skipText() || !in.skipText() || !in.skip(4) || !in.skipText() || !in.skipText() ||
                !in.skipText() || !in.skipText() || !in.skip(4))
                return false;
        }
        if (!in.count(subs, kMinTableBytes)) return false;
        for (size_t s = 0; s < subs; ++s)
            if (!skipTable(in, depth + 1)) return false;
    }
    return true;
}

// Each source is a key, an entry count and its entries; a source key seen twice replaces the
// earlier result.
bool decodeLogSources(InspectionDecoder& in, LogResults& logs) {
    size_t sources;
    if (!in.count(sources, kMinLogSourceBytes)) return false;
    std::string key;
    for (size_t s = 0; s < sources; ++s) {
        auto result = std::make_unique<LogResult>();
        size_t entries;
        if (!in.text(key) || !in.count(entries, kMinLogEntryBytes)) return false;
        result->entries.reserve(entries);
        for (size_t e = 0; e < entries; ++e) {
            auto entry = std::make_unique<LogEntry>();
            if (!in.text(entry->file) || !in.text(entry->key) || !in.text(entry->time) || !in.text(entry->kind) ||
                !in.text(entry->text) || !in.i32(entry->value))
                return false;
            result->entries.push_back(std::move(entry));
        }
        // The body holds no summaries, so they are rebuilt here from the decoded entries.
        result->summarize();
        logs[key] = std::move(result);
    }
    return true;
}

}  // namespace usorn
