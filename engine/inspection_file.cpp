#include "engine/inspection_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

#include "engine/text_codec.h"
#include "platform/atomic_file.h"

namespace usorn {

namespace {

constexpr char kMagic[] = {'Q', 'Z', 'M', 'A', '1', '.', '0', '.', '0'};
constexpr size_t kHeaderBytes = sizeof kMagic;

// Smallest encoded sizes, used to refuse counts that cannot fit in what is
// left of the file: a text is at least its terminator.
constexpr size_t kMinTable = 1 + 2 + 4 + 4;
constexpr size_t kMinFieldName = 1;
constexpr size_t kMinRecord = 1 + 1 + 4 + 4;
constexpr size_t kMinField = 1 + 1 + 4 + 1 + 1 + 1 + 1 + 4;
constexpr size_t kMinLogSource = 1 + 4;
constexpr size_t kMinLogEntry = 5 + 4;
// Sub-tables hang under the records of a table (one level in practice);
// deeper nesting only comes from a damaged or hostile file.
constexpr int kMaxNesting = 8;
constexpr size_t kFlushBytes = 1 << 20;

// ------------------------------------------------------------------ writing

class Encoder {
public:
    // With a file the bytes go out in chunks; without one they collect.
    explicit Encoder(AtomicFile* file) : file_(file) { grow(kFlushBytes); }

    // The text up to its first 0 byte, then the terminator. Texts are short:
    // a plain copy loop beats a separate search.
    void text(const std::string& s) {
        const char* d = s.data();
        size_t n = s.size();
        char* p = room(n + 1);
        size_t i = 0;
        for (; i < n && d[i] != '\0'; ++i) p[i] = d[i];
        p[i] = '\0';
        used_ += i + 1;
    }
    void i32(int32_t v) { little(static_cast<uint32_t>(v), 4); }
    void i16(int16_t v) { little(static_cast<uint16_t>(v), 2); }
    void raw(const char* data, size_t n) {
        std::memcpy(room(n), data, n);
        used_ += n;
    }
    void count(size_t n) { i32(static_cast<int32_t>(n)); }

    bool flush() {
        if (!file_) return !failed_;
        if (used_ > 0 && !file_->write(buf_.get(), used_)) failed_ = true;
        used_ = 0;
        return !failed_;
    }
    std::string bytes() const { return std::string(buf_.get(), used_); }

private:
    void little(uint32_t v, int n) {
        char* p = room(4);
        for (int i = 0; i < n; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        used_ += static_cast<size_t>(n);
    }
    // Space for n more bytes at the end of the buffer.
    char* room(size_t n) {
        if (used_ + n > capacity_) {
            if (file_) flush();
            if (used_ + n > capacity_) grow(std::max(capacity_ * 2, used_ + n));
        }
        return buf_.get() + used_;
    }
    void grow(size_t capacity) {
        std::unique_ptr<char[]> bigger(new char[capacity]);
        if (used_ > 0) std::memcpy(bigger.get(), buf_.get(), used_);
        buf_ = std::move(bigger);
        capacity_ = capacity;
    }

    AtomicFile* file_;
    std::unique_ptr<char[]> buf_;
    size_t used_ = 0;
    size_t capacity_ = 0;
    bool failed_ = false;
};

void encodeTable(Encoder& out, const MetricTable& table) {
    out.text(table.id);
    out.i16(table.isCollect);
    out.count(table.fieldNames.size());
    for (const std::string& name : table.fieldNames) out.text(name);
    out.count(table.records.size());
    for (const auto& [key, record] : table.records) {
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

bool encode(Encoder& out, const CheckData& data, const LogResults& logs) {
    out.raw(kMagic, kHeaderBytes);
    out.count(data.tables.size());
    for (const auto& [id, table] : data.tables) encodeTable(out, *table);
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
    return out.flush();
}

// ------------------------------------------------------------------ reading

// Bounds-checked cursor over the file's bytes. Every read fails once the
// bytes run out; the caller then refuses the whole file.
class Decoder {
public:
    explicit Decoder(std::string_view bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    bool text(std::string& out) {
        // Texts are short: one pass finds the terminator and notes whether
        // any byte is outside ASCII.
        const char* q = p_;
        unsigned char high = 0;
        while (q < end_ && *q != '\0') high |= static_cast<unsigned char>(*q++);
        if (q == end_) return false;
        std::string_view raw(p_, static_cast<size_t>(q - p_));
        p_ = q + 1;
        if (high < 0x80 || isValidUtf8(raw))
            out.assign(raw);
        else
            out = gb18030ToUtf8(raw);
        return true;
    }
    bool i32(int32_t& v) {
        if (end_ - p_ < 4) return false;
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<unsigned char>(p_[i])) << (8 * i);
        p_ += 4;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool i16(int16_t& v) {
        if (end_ - p_ < 2) return false;
        uint16_t u = static_cast<uint16_t>(static_cast<unsigned char>(p_[0]) | (static_cast<unsigned char>(p_[1]) << 8));
        p_ += 2;
        v = static_cast<int16_t>(u);
        return true;
    }
    // A count that the remaining bytes can hold at minItemBytes per item.
    bool count(size_t& n, size_t minItemBytes) {
        int32_t v;
        if (!i32(v) || v < 0) return false;
        if (static_cast<size_t>(v) > static_cast<size_t>(end_ - p_) / minItemBytes) return false;
        n = static_cast<size_t>(v);
        return true;
    }
private:
    const char* p_;
    const char* end_;
};

bool decodeTable(Decoder& in, MetricTable& table, int depth) {
    if (depth > kMaxNesting) return false;
    size_t names, records;
    if (!in.text(table.id) || !in.i16(table.isCollect) || !in.count(names, kMinFieldName)) return false;
    // Grown name by name: a damaged count must not allocate ahead of the
    // bytes that back it.
    for (size_t i = 0; i < names; ++i)
        if (!in.text(table.fieldNames.emplace_back())) return false;
    if (!in.count(records, kMinRecord)) return false;
    std::string key, name;
    for (size_t r = 0; r < records; ++r) {
        auto record = std::make_unique<MetricRecord>();
        size_t fields, subs;
        if (!in.text(key) || !in.text(record->key) || !in.count(fields, kMinField)) return false;
        for (size_t f = 0; f < fields; ++f) {
            auto field = std::make_unique<MetricField>();
            int32_t type;
            if (!in.text(name) || !in.text(field->name) || !in.i32(type) || !in.text(field->value) ||
                !in.text(field->maxValue) || !in.text(field->minValue) || !in.text(field->unit) ||
                !in.i32(field->factor))
                return false;
            field->type = static_cast<FieldType>(type);
            record->fields.insert_or_assign(record->fields.end(), name, std::move(field));
        }
        if (!in.count(subs, kMinTable)) return false;
        for (size_t s = 0; s < subs; ++s) {
            auto sub = std::make_unique<MetricTable>();
            if (!decodeTable(in, *sub, depth + 1)) return false;
            record->addSubTable(std::move(sub));
        }
        table.records.insert_or_assign(table.records.end(), key, std::move(record));
    }
    return true;
}

bool decodeBody(Decoder& in, CheckData& data, LogResults& logs) {
    size_t tables, sources;
    if (!in.count(tables, kMinTable)) return false;
    for (size_t t = 0; t < tables; ++t) {
        auto table = std::make_unique<MetricTable>();
        if (!decodeTable(in, *table, 0)) return false;
        data.putTable(std::move(table));
    }
    if (!in.count(sources, kMinLogSource)) return false;
    std::string key;
    for (size_t s = 0; s < sources; ++s) {
        auto result = std::make_unique<LogResult>();
        size_t entries;
        if (!in.text(key) || !in.count(entries, kMinLogEntry)) return false;
        result->entries.reserve(entries);
        for (size_t e = 0; e < entries; ++e) {
            auto entry = std::make_unique<LogEntry>();
            if (!in.text(entry->file) || !in.text(entry->key) || !in.text(entry->time) || !in.text(entry->kind) ||
                !in.text(entry->text) || !in.i32(entry->value))
                return false;
            result->entries.push_back(std::move(entry));
        }
        result->summarize();
        logs[key] = std::move(result);
    }
    return true;
}

bool readAll(const std::string& path, std::unique_ptr<char[]>& buf, size_t& size) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    size_t capacity = static_cast<size_t>(st.st_size);
    buf.reset(new char[capacity + 1]);
    size = 0;
    for (;;) {
        if (size == capacity) {  // grown since fstat: read on
            std::unique_ptr<char[]> bigger(new char[capacity * 2 + 4096]);
            std::memcpy(bigger.get(), buf.get(), size);
            buf = std::move(bigger);
            capacity = capacity * 2 + 4096;
        }
        ssize_t n = ::read(fd, buf.get() + size, capacity - size);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        size += static_cast<size_t>(n);
    }
    ::close(fd);
    return true;
}

}  // namespace

const char* inspectionStatusText(InspectionStatus status) {
    switch (status) {
    case InspectionStatus::Ok: return "";
    case InspectionStatus::CannotOpen: return "无法打开文件";
    case InspectionStatus::BadFormat: return "文件格式不合法";
    case InspectionStatus::Damaged: return "文件不完整或已损坏";
    case InspectionStatus::CannotWrite: return "无法写入文件";
    }
    return "";
}

std::string inspectionBytes(const CheckData& data, const LogResults& logs) {
    Encoder out(nullptr);
    encode(out, data, logs);
    return out.bytes();
}

InspectionStatus writeInspectionFile(const std::string& path, const CheckData& data, const LogResults& logs) {
    AtomicFile file(path);
    if (!file.open()) return InspectionStatus::CannotWrite;
    Encoder out(&file);
    if (!encode(out, data, logs) || !file.commit(false)) return InspectionStatus::CannotWrite;
    return InspectionStatus::Ok;
}

InspectionStatus parseInspection(std::string_view bytes, CheckData& data, LogResults& logs) {
    data.clear();
    logs.clear();
    size_t header = bytes.size() < kHeaderBytes ? bytes.size() : kHeaderBytes;
    if (header > 0 && std::memcmp(bytes.data(), kMagic, header) != 0) return InspectionStatus::BadFormat;
    if (bytes.size() < kHeaderBytes) return InspectionStatus::Damaged;
    Decoder in(bytes.substr(kHeaderBytes));
    CheckData readData;
    LogResults readLogs;
    if (!decodeBody(in, readData, readLogs)) return InspectionStatus::Damaged;
    data.tables = std::move(readData.tables);
    logs = std::move(readLogs);
    return InspectionStatus::Ok;
}

InspectionStatus readInspectionFile(const std::string& path, CheckData& data, LogResults& logs) {
    data.clear();
    logs.clear();
    std::unique_ptr<char[]> buf;
    size_t size = 0;
    if (!readAll(path, buf, size)) return InspectionStatus::CannotOpen;
    return parseInspection(std::string_view(buf.get(), size), data, logs);
}

std::string inspectionFileName(const std::string& computerName) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
    return computerName + "_" + stamp + ".cis";
}

}  // namespace usorn
