#include "logs/iis_log_analyzer.h"

#include <cstdio>
#include <limits>
#include <memory>

#include "logs/log_text.h"
#include "platform/line_reader.h"

namespace usorn {

namespace {

constexpr size_t kRecognitionLines = 10;
constexpr std::string_view kSoftwareName = "Internet Information Services";
constexpr size_t kFixedPrefix = 11;       // bytes never examined from the end
constexpr size_t kMaxFieldBytes = 32;     // a field collected from the end
constexpr size_t kMaxDurationBytes = 11;  // a longer time-taken field is no duration
constexpr size_t kTimeBytes = 19;         // date, blank, time
constexpr size_t kRequestStart = 20;
constexpr size_t kMaxRequestBytes = 256;

bool isHeaderLine(std::string_view line) {
    return line.size() > 28 && line.find(kSoftwareName) != std::string_view::npos;
}

int32_t leadingNumber(std::string_view field) {
    int64_t value = 0;
    for (char c : field) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

// The bytes of a cut that would end inside a UTF-8 character are dropped.
void dropCutCharacter(std::string& text) {
    size_t i = text.size();
    size_t back = 0;
    while (i > 0 && back < 4 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++back;
    }
    if (i == 0) return;
    unsigned char lead = static_cast<unsigned char>(text[i - 1]);
    if (lead < 0xC0) return;
    size_t need = (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : 0;
    if (back < need) text.resize(i - 1);
}

}  // namespace

IisLineFacts readIisLine(std::string_view line) {
    IisLineFacts facts;
    if (line.size() <= kFixedPrefix) return facts;
    const char* first = line.data() + kFixedPrefix;  // the examined region
    const char* p = line.data() + line.size();
    const char* fieldEnd = p;  // one past the field being collected
    int blanks = 0;
    bool haveDuration = false;
    while (p > first) {
        --p;
        if (*p == ' ') {
            ++blanks;
            if (blanks == 1) {
                std::string_view field(p + 1, static_cast<size_t>(fieldEnd - p - 1));
                if (!field.empty() && field.back() == '\r') field.remove_suffix(1);
                if (field.size() > kMaxDurationBytes) return facts;
                facts.duration = leadingNumber(field);
                haveDuration = true;
            } else if (blanks == 4) {
                facts.status = std::string_view(p + 1, static_cast<size_t>(fieldEnd - p - 1));
                facts.usable = true;
                return facts;
            }
            fieldEnd = p;
            continue;
        }
        if (static_cast<size_t>(fieldEnd - p) >= kMaxFieldBytes) break;
    }
    // Stopped at the start of the region or at a full field: the status is
    // whatever the field in hand holds.
    facts.status = std::string_view(p, static_cast<size_t>(fieldEnd - p));
    facts.usable = haveDuration;
    return facts;
}

std::string iisRequestPart(std::string_view line) {
    std::string part;
    if (line.size() <= kRequestStart) return part;
    int blanks = 0;
    for (size_t i = kRequestStart; i < line.size() && part.size() < kMaxRequestBytes; ++i) {
        char c = line[i];
        if (c == ' ' && ++blanks == 4) break;
        if (blanks >= 2) part += c;
    }
    if (part.size() >= kMaxRequestBytes) dropCutCharacter(part);
    return part;
}

bool IISLogAnalyzer::analyze(LogResult& result, const std::string& path) {
    LineReader reader;
    if (!reader.open(path)) {
        std::printf("无法打开文件\n");
        std::fflush(stdout);
        return false;
    }
    std::string_view line;
    bool recognised = false;
    for (size_t n = 0; n < kRecognitionLines && reader.next(line); ++n) {
        if (isHeaderLine(line)) {
            recognised = true;
            break;
        }
    }
    if (!recognised) return false;

    LogLineDecoder decoder;
    while (reader.next(line)) {
        if (abort.load(std::memory_order_relaxed) != 0) break;
        if (line.empty() || line[0] == '#') continue;
        IisLineFacts facts = readIisLine(line);
        // A line without a usable duration cannot be judged: it is skipped.
        if (!facts.usable) continue;
        bool ok = facts.status == "200";
        if (ok && facts.duration <= kSlowMilliseconds) continue;

        auto entry = std::make_unique<LogEntry>();
        entry->kind = ok ? std::string("SLOW") : "ERR:" + std::string(facts.status);
        // Web server logs are UTF-8; bytes that are not are read in the
        // Windows code page.
        std::string_view text = decoder.decodeOne(line);
        entry->file = path;
        entry->key = iisRequestPart(text) + ":" + entry->kind;
        entry->time = std::string(text.substr(0, kTimeBytes));
        entry->text = std::string(text);
        entry->value = facts.duration;
        result.entries.push_back(std::move(entry));
    }
    return true;
}

}  // namespace usorn
