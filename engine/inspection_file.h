#pragma once
// The inspection file ".cis": the whole data set and the log results of an
// inspection in one binary file (little-endian integers, zero-terminated
// texts, magic "QZMA", version "1.0.0").
#include <string>
#include <string_view>

#include "engine/check_data.h"
#include "logs/log_result.h"

namespace usorn {

enum class InspectionStatus {
    Ok,
    CannotOpen,   // the file cannot be opened or read
    BadFormat,    // wrong magic or version
    Damaged,      // ends early, or claims more than it holds
    CannotWrite,  // the file cannot be created or written
};

// The text a person sees for a failed read or write ("文件格式不合法", ...).
const char* inspectionStatusText(InspectionStatus status);

// The file's bytes. Texts are written up to their first 0 byte, since a 0
// ends a text in this format. threads 0 lets the size of the data set and
// the number of processors choose how many threads encode tables; the bytes
// do not depend on it.
std::string inspectionBytes(const CheckData& data, const LogResults& logs, unsigned threads = 0);

// Writes the file through a temporary file that is flushed to the disk and
// then replaces the target, only when complete.
InspectionStatus writeInspectionFile(const std::string& path, const CheckData& data, const LogResults& logs,
                                     unsigned threads = 0);

// Reads the bytes into data and logs (both emptied first; replaced only on
// success, so a refused file leaves them empty). Texts that are not valid
// UTF-8 (written by the Windows edition in GB2312) are decoded as GB18030.
// Each log result is summarized. createTime stays empty. threads 0 lets the
// size of the file and the number of processors choose how many threads
// decode tables; the result does not depend on it.
InspectionStatus parseInspection(std::string_view bytes, CheckData& data, LogResults& logs, unsigned threads = 0);
InspectionStatus readInspectionFile(const std::string& path, CheckData& data, LogResults& logs);

// "<computer>_<local time %Y%m%d%H%M%S>.cis".
std::string inspectionFileName(const std::string& computerName);

}  // namespace usorn
