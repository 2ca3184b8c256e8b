/*
 * Parses a monitoring data text into a CMonData. Reader takes chunks of any size and reassembles
 * them into lines, then routes each trimmed, non-empty line. The first line becomes the total
 * memory. A line shaped like dddd-dd-dd opens a block, and any other line goes to the item of the
 * current block. Only TotalPDH and netstat blocks get an item. load and loadText each build a
 * fresh Reader, and its constructor empties the old contents before any line is read.
 */
#include "monitor/mon_data.h"

#include <charconv>
#include <cstdio>
#include <string_view>

namespace usorn {

namespace {

std::string_view trimmed(std::string_view line) {
    size_t begin = 0;
    while (begin < line.size() && (line[begin] == ' ' || line[begin] == '\t')) ++begin;
    size_t end = line.size();
    while (end > begin) {
        char c = line[end - 1];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
        --end;
    }
    return line.substr(begin, end - begin);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isBlockHeader(std::string_view line) {
    if (line.size() < 10) return false;
    // Only the shape is checked: digits at 0-3, 5-6 and 8-9 and dashes at 4 and 7, so "9999-99-99"
    // also counts as a header.
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!isDigit(line[i])) return false;
    return line[4] == '-' && line[7] == '-';
}

// The leading decimal number of the text; 0 when it has none.
double leadingNumber(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // A digit or point is required after an optional sign, so text such as "abc" or a bare "-"
    // gives 0 without parsing.
    if (i >= text.size() || !(isDigit(text[i]) || text[i] == '.')) return 0;
    std::string_view number = text;
    if (!number.empty() && number[0] == '+') number.remove_prefix(1);
    double value = 0;
    // from_chars stops at the first byte that cannot continue the number, so "8192.5 MB" yields
    // 8192.5. A leading '+' is removed first because from_chars rejects it.
    std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
    return value;
}

// The three blank-separated parts of a header; false when there are fewer.
bool splitHeader(std::string_view line, std::string_view& time, std::string_view& id) {
    std::string_view parts[3];
    size_t count = 0;
    size_t pos = 0;
    while (pos < line.size() && count < 3) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        if (pos >= line.size()) break;
        size_t end = line.find(' ', pos);
        if (end == std::string_view::npos) end = line.size();
        parts[count++] = line.substr(pos, end - pos);
        pos = end;
    }
    // The first part is skipped; time and id come from the second and third parts, so "9999-99-99
    // 10:00:03 netstat" gives 10:00:03 and netstat. Any further parts are ignored.
    if (count < 3) return false;
    time = parts[1];
    id = parts[2];
    return true;
}

}  // namespace

void NetstatDataItem::addLine(std::string_view) { ++connections; }

void TotalPDHDataItem::addLine(std::string_view text) { line.assign(text); }

// Builds the contents line by line.
class CMonData::Reader {
public:
    explicit Reader(CMonData& data) : data_(data) {
        data_.pdhItems.clear();
        data_.netstatItems.clear();
        data_.totalMemory = 0;
    }

    // Every complete line of the text; the rest is kept for the next call.
    void feed(std::string_view text) {
        // For a line split across chunks, the tail carried from the last call is joined with this
        // chunk up to its first newline before the rest is scanned.
        if (!pending_.empty()) {
            size_t end = text.find('\n');
            if (end == std::string_view::npos) {
                pending_.append(text);
                return;
            }
            pending_.append(text.substr(0, end));
            line(pending_);
            pending_.clear();
            text.remove_prefix(end + 1);
        }
        while (!text.empty()) {
            size_t end = text.find('\n');
            if (end == std::string_view::npos) {
                pending_.assign(text);
                return;
            }
            line(text.substr(0, end));
            text.remove_prefix(end + 1);
        }
    }

    void finish() {
        // The last line may lack a newline; finish hands it over so it is not lost.
        if (!pending_.empty()) line(pending_);
        pending_.clear();
    }

private:
    void line(std::string_view raw) {
        std::string_view text = trimmed(raw);
        if (text.empty()) return;
        if (first_) {
            first_ = false;
            data_.totalMemory = leadingNumber(text);
            return;
        }
        if (isBlockHeader(text)) {
            header(text);
            return;
        }
        // Lines before any header, or under a header with some other id, have no current item and
        // are dropped.
        if (current_) current_->addLine(text);
    }

    void header(std::string_view text) {
        // Cleared first, so a malformed header or an unknown id also ends the previous block.
        current_ = nullptr;
        std::string_view time, id;
        if (!splitHeader(text, time, id)) return;
        std::unique_ptr<MonDataItem> item;
        if (id == "TotalPDH") {
            item = std::make_unique<TotalPDHDataItem>();
            current_ = item.get();
            data_.pdhItems.push_back(std::move(item));
        } else if (id == "netstat") {
            item = std::make_unique<NetstatDataItem>();
            current_ = item.get();
            data_.netstatItems.push_back(std::move(item));
        }
        if (current_) {
            current_->name.assign(id);
            current_->sampleTime.assign(time);
        }
    }

    CMonData& data_;
    MonDataItem* current_ = nullptr;
    bool first_ = true;
    std::string pending_;
};

bool CMonData::load(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    Reader reader(*this);
    std::vector<char> buffer(1 << 16);
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) reader.feed(std::string_view(buffer.data(), got));
    std::fclose(f);
    reader.finish();
    return true;
}

void CMonData::loadText(std::string_view text) {
    Reader reader(*this);
    reader.feed(text);
    reader.finish();
}

}  // namespace usorn
