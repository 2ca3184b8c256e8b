#include "logs/log4j_log_analyzer.h"

#include <cstdio>
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "engine/text_codec.h"
#include "logs/log_text.h"
#include "platform/line_reader.h"

namespace usorn {

const std::string_view kBlockSeparator = "^^--------分--------------";

namespace {

constexpr size_t kDetectLines = 6;
constexpr size_t kPipeAbandonLines = 21;  // the line at which a pipe file without records is given up
constexpr size_t kTimestampBytes = 24;
constexpr size_t kLevelStart = 25;
constexpr size_t kMaxLevelBytes = 63;
constexpr size_t kMessageStart = 31;
constexpr size_t kMessageBytes = 30;
constexpr size_t kKeyBytes = 30;

constexpr std::string_view kTimeLabel = "时间";
constexpr std::string_view kMethodLabel = "方法名";
constexpr std::string_view kTypeLabel = "异常类型";
constexpr std::string_view kMessageLabel = "异常信息";

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isSeparator(std::string_view line) { return startsWith(line, kBlockSeparator); }

// The text after the line's first ":", or the whole line without one.
std::string_view afterColon(std::string_view line) {
    size_t colon = line.find(':');
    return colon == std::string_view::npos ? line : line.substr(colon + 1);
}

// "2024-05-01 08:30:12.3456|...": digits, dashes and "|" at byte 24.
bool isRecordStart(std::string_view line) {
    if (line.size() < kLevelStart) return false;
    return isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]) && isDigit(line[3]) && line[4] == '-' &&
           isDigit(line[5]) && isDigit(line[6]) && line[7] == '-' && isDigit(line[8]) && isDigit(line[9]) &&
           line[kTimestampBytes] == '|';
}

// The level field of a record start, trimmed; false when the field is too
// long to be a level.
bool levelField(std::string_view line, std::string_view& level) {
    std::string_view rest = line.substr(kLevelStart, kMaxLevelBytes + 1);
    size_t bar = rest.find('|');
    std::string_view field = bar == std::string_view::npos ? rest : rest.substr(0, bar);
    if (field.size() > kMaxLevelBytes) return false;
    level = trimField(field);
    return true;
}

// Equality ignoring case with a lower-case ASCII word: setting bit 5 folds
// exactly a letter's upper-case form onto its lower-case one.
bool equalsWord(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) | 0x20) != static_cast<unsigned char>(lower[i])) return false;
    return true;
}

// Eight bytes of text as one number, the first byte lowest.
uint64_t eightBytes(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// A word of up to eight bytes as eightBytes would read it, zeros after it.
constexpr uint64_t packedWord(std::string_view word) {
    uint64_t v = 0;
    for (size_t i = word.size(); i-- > 0;) v = (v << 8) | static_cast<unsigned char>(word[i]);
    return v;
}

bool isSkippedLevel(std::string_view level) {
    switch (level.size()) {
        case 4: return equalsWord(level, "info");
        case 5: return equalsWord(level, "debug") || equalsWord(level, "trace");
        default: return false;
    }
}

// The usual form of a skipped record, "INFO|", "DEBUG|" or "TRACE|" right
// after the time stamp in any case, recognised from one eight-byte load.
// Most lines of a busy log are such records, mixing INFO and DEBUG at
// random, so the check has no branch that depends on which one it is. Any
// other form (blanks, a longer level) goes the general way.
bool startsWithSkippedLevel(std::string_view line) {
    if (line.size() < kLevelStart + 8) return false;
    constexpr uint64_t info = packedWord("info|"), debug = packedWord("debug|"), trace = packedWord("trace|");
    uint64_t word = eightBytes(line.data() + kLevelStart);
    // Only the letters are folded: a backslash would fold onto the bar.
    uint64_t five = (word | 0x20202020u) & 0xFFFFFFFFFFu, six = (word | 0x2020202020u) & 0xFFFFFFFFFFFFu;
    return (five == info) | (six == debug) | (six == trace);
}

std::string upperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// From byte 31 on: drop every "|", and once two have gone by collect the
// rest until 30 bytes (GB2312 count) or more are collected.
std::string messageText(std::string_view line) {
    std::string text;
    size_t width = 0;
    int bars = 0;
    for (size_t i = gbOffset(line, kMessageStart); i < line.size() && width < kMessageBytes;) {
        char c = line[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            if (c == '|') {
                ++bars;
            } else if (bars >= 2) {
                text.push_back(c);
                width += 1;
            }
            ++i;
            continue;
        }
        size_t n = utf8CharLength(line, i);
        if (bars >= 2) {
            text.append(line.data() + i, n);
            width += 2;
        }
        i += n;
    }
    return text;
}

class AppLogParser {
public:
    AppLogParser(LineReader& reader, LogResult& result, const std::string& path, const std::atomic<uint8_t>& abort)
        : reader_(reader), result_(result), path_(path), abort_(abort) {}

    AppLogLayout detectLayout();
    void parsePipe();
    void parseBlock();
    void parseKeyword();

private:
    bool nextLine(std::string_view& line) {
        return abort_.load(std::memory_order_relaxed) == 0 && reader_.next(line);
    }
    LogEntry* append(std::string key, std::string_view time, std::string kind, std::string_view text) {
        auto entry = std::make_unique<LogEntry>();
        entry->file = path_;
        entry->key = std::move(key);
        entry->time = std::string(time);
        entry->kind = std::move(kind);
        entry->text = std::string(text);
        result_.entries.push_back(std::move(entry));
        return result_.entries.back().get();
    }

    LineReader& reader_;
    LogResult& result_;
    const std::string& path_;
    const std::atomic<uint8_t>& abort_;
    LogLineDecoder decoder_;
};

AppLogLayout AppLogParser::detectLayout() {
    std::string_view line;
    for (size_t n = 0; n < kDetectLines && reader_.next(line); ++n) {
        if (!line.empty() && hasPipeAt24(line)) return AppLogLayout::Pipe;
        if (isSeparator(decoder_.decodeOne(line))) return AppLogLayout::Block;
    }
    return AppLogLayout::Keyword;
}

void AppLogParser::parsePipe() {
    std::string_view raw;
    size_t counted = 0;
    bool sawRecordLine = false;
    LogEntry* current = nullptr;
    std::string_view levelText;
    while (nextLine(raw)) {
        if (!sawRecordLine) {
            if (hasPipeAt24(raw))
                sawRecordLine = true;
            else if (++counted >= kPipeAbandonLines)
                return;
        }
        if (raw.empty()) continue;
        bool recordStart = isRecordStart(raw);
        if (recordStart && startsWithSkippedLevel(raw)) continue;
        // A level field too long to be one makes the line a continuation.
        if (recordStart && levelField(raw, levelText)) {
            if (isSkippedLevel(levelText)) continue;
            std::string level = upperCase(levelText);
            std::string_view line = decoder_.decode(raw);
            current = append(level + "|" + messageText(line), gbTruncate(line, kTimestampBytes), level, line);
        } else if (current) {
            current->text += decoder_.decode(raw);
        }
    }
}

void AppLogParser::parseBlock() {
    std::string_view raw;
    LogEntry* current = nullptr;
    while (nextLine(raw)) {
        std::string_view line = decoder_.decode(raw);
        std::string time;
        bool more = true;
        if (startsWith(line, kTimeLabel)) {
            time = std::string(afterColon(line));
            more = nextLine(raw);
            if (more) line = decoder_.decodeOne(raw);
        }
        if (more && startsWith(line, kMethodLabel)) {
            more = nextLine(raw);
            if (more) line = decoder_.decodeOne(raw);
        }
        if (more && startsWith(line, kTypeLabel)) {
            if (trimField(afterColon(line)) == "Error") current = append({}, time, "Error", {});
            more = nextLine(raw);
            if (more) line = decoder_.decodeOne(raw);
        }
        if (!more) return;
        // The line in hand is the message line, or already the first line of
        // the body (a separator there ends the block at once).
        bool inHand = true;
        if (startsWith(line, kMessageLabel)) {
            if (current) current->key = current->text = std::string(afterColon(line));
            inHand = false;
        }
        for (;;) {
            if (!inHand) {
                if (!nextLine(raw)) return;
                line = decoder_.decodeOne(raw);
            }
            inHand = false;
            if (isSeparator(line)) {
                current = nullptr;
                break;
            }
            if (current) {
                current->text += '\n';
                current->text += line;
            }
        }
    }
}

void AppLogParser::parseKeyword() {
    std::string_view raw;
    while (nextLine(raw)) {
        std::string_view line = decoder_.decode(raw);
        if ((contains(line, "Error") && !contains(line, "ErrorCode")) || contains(line, "错"))
            append(gbPrefix(line, kKeyBytes), gbTruncate(line, kTimestampBytes), "Error", line);
    }
}

}  // namespace

bool hasPipeAt24(std::string_view line) {
    const void* bar = std::memchr(line.data(), '|', std::min(line.size(), kTimestampBytes + 1));
    return bar && static_cast<const char*>(bar) - line.data() == static_cast<std::ptrdiff_t>(kTimestampBytes);
}

bool Log4jLogAnalyzer::analyze(LogResult& result, const std::string& path) {
    LineReader reader;
    if (!reader.open(path)) {
        std::printf("无法打开文件\n");
        std::fflush(stdout);
        return false;
    }
    AppLogParser parser(reader, result, path, abort);
    AppLogLayout layout = parser.detectLayout();
    if (!reader.rewind()) return true;
    switch (layout) {
        case AppLogLayout::Pipe: parser.parsePipe(); break;
        case AppLogLayout::Block: parser.parseBlock(); break;
        case AppLogLayout::Keyword: parser.parseKeyword(); break;
    }
    return true;
}

}  // namespace usorn
