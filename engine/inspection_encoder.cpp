/*
 * Encodes a data set and its log results in the layout that decodeTable and decodeLogSources read
 * back. InspectionEncoder gathers bytes in a buffer. With a file, it hands the bytes to the file
 * on flush or when they would overflow the buffer. With null, it keeps growing in memory and holds
 * every byte until they are read. A write failure sticks: later file writes are dropped, and flush
 * reports false.
 */
#include "engine/inspection_encoder.h"

#include <algorithm>
#include <cstring>

#include "platform/atomic_file.h"

namespace usorn {

namespace {

constexpr size_t kFlushBytes = 1 << 20;

// Encoding is bound by memory latency: the fields of a record sit in heap
// objects reached through map nodes. Asking for the next record's field
// objects while this one is encoded overlaps those waits.
void prefetchFields(const MetricRecord& record) {
    for (const auto& [name, field] : record.fields) {
        const char* p = reinterpret_cast<const char*>(field.get());
        for (size_t offset = 0; offset < sizeof(MetricField); offset += 64) __builtin_prefetch(p + offset);
    }
}

}  // namespace

InspectionEncoder::InspectionEncoder(AtomicFile* file) : file_(file) {
    buf_.reset(new char[kFlushBytes]);
    capacity_ = kFlushBytes;
}

void InspectionEncoder::raw(const char* data, size_t n) {
    std::memcpy(room(n), data, n);
    used_ += n;
}

// In file mode, flushing the buffer before writing data straight to the file keeps the bytes in
// order; in memory mode this is a plain copy into the buffer.
void InspectionEncoder::append(const char* data, size_t n) {
    if (!file_) return raw(data, n);
    flush();
    if (!failed_ && n > 0 && !file_->write(data, n)) failed_ = true;
}

bool InspectionEncoder::flush() {
    // In memory mode the bytes stay buffered, so data() and size() still see them.
    if (!file_) return !failed_;
    if (used_ > 0 && !failed_ && !file_->write(buf_.get(), used_)) failed_ = true;
    used_ = 0;
    return !failed_;
}

// In file mode the flush empties the buffer first, so it grows only for a single write larger than
// it. Growth at least doubles: with 1 MiB capacity and 1 MiB minus 10 bytes used, 100 more bytes
// give 2 MiB.
void InspectionEncoder::makeRoom(size_t n) {
    if (file_) flush();
    if (used_ + n <= capacity_) return;
    size_t capacity = std::max(capacity_ * 2, used_ + n);
    std::unique_ptr<char[]> bigger(new char[capacity]);
    if (used_ > 0) std::memcpy(bigger.get(), buf_.get(), used_);
    buf_ = std::move(bigger);
    capacity_ = capacity;
}

void encodeTable(InspectionEncoder& out, const MetricTable& table) {
    out.text(table.id);
    out.i16(table.isCollect);
    out.count(table.fieldNames.size());
    for (const std::string& name : table.fieldNames) out.text(name);
    out.count(table.records.size());
    for (auto it = table.records.begin(); it != table.records.end(); ++it) {
        const auto& [key, record] = *it;
        // The next record's fields are prefetched before this record is written, so their loads
        // overlap this record's encoding.
        if (auto next = std::next(it); next != table.records.end()) prefetchFields(*next->second);
        out.text(key);
        out.text(record->key);
        out.count(record->fields.size());
        for (const auto& [name, field] : record->fields) {
            out.text(name);
            out.text(field->name);
            out.i32(field->type);
            out.text(field->value);
            out.text(field->maxValue);
            out.text(field->minValue);
            out.text(field->unit);
            out.i32(field->factor);
        }
        out.count(record->subTables.size());
        for (const auto& [id, sub] : record->subTables) encodeTable(out, *sub);
    }
}

void encodeLogSources(InspectionEncoder& out, const LogResults& logs) {
    out.count(logs.size());
    for (const auto& [key, result] : logs) {
        out.text(key);
        out.count(result->entries.size());
        for (const auto& entry : result->entries) {
            out.text(entry->file);
            out.text(entry->key);
            out.text(entry->time);
            out.text(entry->kind);
            out.text(entry->text);
            out.i32(entry->value);
        }
    }
}

}  // namespace usorn
