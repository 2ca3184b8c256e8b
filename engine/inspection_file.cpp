/*
 * Reads and writes inspection files, which are the magic header followed by the encoded body.
 * Writing streams the encoder straight into an atomic file, and inspectionBytes collects the same
 * bytes in memory. Reading loads the whole file into one buffer, checks the header and passes the
 * rest to the body decoder. Outputs are emptied before anything is read, so every failed read
 * leaves them empty.
 */
#include "engine/inspection_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "engine/inspection_decoder.h"
#include "engine/inspection_encoder.h"
#include "platform/atomic_file.h"

namespace usorn {

namespace {

// Nine bytes with no terminator, so sizeof gives the header length and the version characters are
// part of the magic comparison.
constexpr char kMagic[] = {'Q', 'Z', 'M', 'A', '1', '.', '0', '.', '0'};
constexpr size_t kHeaderBytes = sizeof kMagic;

// Both write paths go through this, so file output and string output start with the same header.
bool encode(InspectionEncoder& out, const CheckData& data, const LogResults& logs, unsigned threads) {
    out.raw(kMagic, kHeaderBytes);
    return encodeInspectionBody(out, data, logs, threads);
}

// The whole file; false when it cannot be opened or read.
bool readAll(const std::string& path, std::unique_ptr<char[]>& buf, size_t& size) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // Only regular files are read, so a directory or device path reports CannotOpen.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // st_size is only a starting size, and the loop reads until read returns 0. Example: a
    // 10000-byte file fills its 10001-byte buffer, capacity grows to 24096, and the next read
    // returns 0. An empty file starts at capacity 0 and grows to 4096 first.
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
            // An interrupted read is retried; any other error abandons what was read so far.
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
    // Reached only for a value outside the listed enumerators.
    return "";
}

std::string inspectionBytes(const CheckData& data, const LogResults& logs, unsigned threads) {
    InspectionEncoder out(nullptr);
    encode(out, data, logs, threads);
    return out.bytes();
}

InspectionStatus writeInspectionFile(const std::string& path, const CheckData& data, const LogResults& logs,
                                     unsigned threads) {
    AtomicFile file(path);
    if (!file.open()) return InspectionStatus::CannotWrite;
    file.writeBehind();
    InspectionEncoder out(&file);
    // On the disk before it replaces the target: a power cut right after a
    // save must not leave an empty inspection behind.
    if (!encode(out, data, logs, threads) || !file.commit(true)) return InspectionStatus::CannotWrite;
    return InspectionStatus::Ok;
}

InspectionStatus parseInspection(std::string_view bytes, CheckData& data, LogResults& logs, unsigned threads) {
    data.clear();
    logs.clear();
    size_t header = bytes.size() < kHeaderBytes ? bytes.size() : kHeaderBytes;
    // Only as many bytes as are present are compared, so a short prefix of the magic counts as
    // truncated. Five matching bytes give Damaged, five differing bytes give BadFormat, and empty
    // input skips the compare and gives Damaged.
    if (header > 0 && std::memcmp(bytes.data(), kMagic, header) != 0) return InspectionStatus::BadFormat;
    if (bytes.size() < kHeaderBytes) return InspectionStatus::Damaged;
    // The body is decoded into locals that are moved out only on success, so a body that fails
    // halfway leaves data and logs empty.
    CheckData readData;
    LogResults readLogs;
    if (!decodeInspectionBody(bytes.substr(kHeaderBytes), readData, readLogs, threads))
        return InspectionStatus::Damaged;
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
