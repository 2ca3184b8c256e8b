#pragma once
// Decoding the body of an inspection file (everything after the magic and
// the version) into a data set and log results. Every read is bounds-checked
// and every count is checked against the bytes left, so a short, damaged or
// hostile file is refused without reading past its end or allocating ahead
// of the bytes that back it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/check_data.h"
#include "logs/log_result.h"

namespace usorn {

class InspectionDecoder {
public:
    explicit InspectionDecoder(std::string_view bytes)
        : begin_(bytes.data()), p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    // A text into out (replacing what it held). Texts that are not valid
    // UTF-8 (the Windows edition writes GB2312) are decoded as GB18030.
    bool text(std::string& out);
    // Steps over a text without decoding it.
    bool skipText();
    bool i32(int32_t& v);
    bool i16(int16_t& v);
    bool skip(size_t n);
    // A count that the remaining bytes can hold at minItemBytes per item.
    bool count(size_t& n, size_t minItemBytes);

    size_t offset() const { return static_cast<size_t>(p_ - begin_); }
    bool atEnd() const { return p_ == end_; }

private:
    const char* begin_;
    const char* p_;
    const char* end_;
};

// Smallest encoded sizes, used to refuse counts that cannot fit in what is
// left of the file: a text is at least its terminator.
constexpr size_t kMinTableBytes = 1 + 2 + 4 + 4;
constexpr size_t kMinLogSourceBytes = 1 + 4;

// One table block (sub-tables included) into table.
bool decodeTable(InspectionDecoder& in, MetricTable& table, int depth = 0);
// Steps over one table block, checking it as decodeTable would.
bool skipTable(InspectionDecoder& in, int depth = 0);
// The log source count and blocks; each result is summarized.
bool decodeLogSources(InspectionDecoder& in, LogResults& logs);

// The whole body. threads 0 chooses by the size of the body and the number
// of processors; with more than one, the tables are decoded side by side
// while one thread finds where each begins. The result is the same either
// way: tables put in file order, the later of two with the same id kept.
bool decodeInspectionBody(std::string_view body, CheckData& data, LogResults& logs, unsigned threads = 0);

}  // namespace usorn
