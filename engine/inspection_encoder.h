#pragma once
// Encoding a data set and log results as the body of an inspection file
// (little-endian integers, zero-terminated texts, no padding).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/check_data.h"
#include "logs/log_result.h"

namespace usorn {

class AtomicFile;

class InspectionEncoder {
public:
    // With a file the bytes go out in chunks; without one they collect.
    explicit InspectionEncoder(AtomicFile* file);

    // The text up to its first 0 byte (a 0 ends a text in this format), then
    // the terminator.
    void text(const std::string& s) {
        const char* d = s.data();
        size_t n = s.size();
        char* p = room(n + 1);
        size_t i = 0;
        // Texts are short: a plain copy loop beats a separate search.
        for (; i < n && d[i] != '\0'; ++i) p[i] = d[i];
        p[i] = '\0';
        used_ += i + 1;
    }
    void i32(int32_t v) { little(static_cast<uint32_t>(v), 4); }
    void i16(int16_t v) { little(static_cast<uint16_t>(v), 2); }
    void count(size_t n) { i32(static_cast<int32_t>(n)); }
    void raw(const char* data, size_t n);
    // Bytes encoded elsewhere, in order after what this encoder holds; with
    // a file they are written straight from the caller's buffer.
    void append(const char* data, size_t n);

    // Writes out what is held; false once any write failed.
    bool flush();
    // The bytes collected (without a file).
    std::string bytes() const { return std::string(buf_.get(), used_); }
    const char* data() const { return buf_.get(); }
    size_t size() const { return used_; }

private:
    void little(uint32_t v, int n) {
        char* p = room(4);
        for (int i = 0; i < n; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        used_ += static_cast<size_t>(n);
    }
    // Space for n more bytes at the end of the buffer.
    char* room(size_t n) {
        if (used_ + n > capacity_) makeRoom(n);
        return buf_.get() + used_;
    }
    void makeRoom(size_t n);

    AtomicFile* file_;
    std::unique_ptr<char[]> buf_;
    size_t used_ = 0;
    size_t capacity_ = 0;
    bool failed_ = false;
};

// One table block, sub-tables included.
void encodeTable(InspectionEncoder& out, const MetricTable& table);
// The log source count and blocks.
void encodeLogSources(InspectionEncoder& out, const LogResults& logs);

// The whole body (table count, tables, log sources). threads 0 chooses by
// the size of the data set and the number of processors; with more than one,
// tables are encoded side by side and written in order. The bytes are the
// same either way.
bool encodeInspectionBody(InspectionEncoder& out, const CheckData& data, const LogResults& logs,
                          unsigned threads = 0);

}  // namespace usorn
