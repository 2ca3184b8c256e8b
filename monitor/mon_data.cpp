#include "monitor/mon_data.h"

#include <charconv>
#include <fstream>
#include <sstream>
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
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!isDigit(line[i])) return false;
    return line[4] == '-' && line[7] == '-';
}

// The leading decimal number of the text; 0 when it has none.
double leadingNumber(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= text.size() || !(isDigit(text[i]) || text[i] == '.')) return 0;
    std::string_view number = text;
    if (!number.empty() && number[0] == '+') number.remove_prefix(1);
    double value = 0;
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
    if (count < 3) return false;
    time = parts[1];
    id = parts[2];
    return true;
}

}  // namespace

void NetstatDataItem::addLine(const std::string&) { ++connections; }

void TotalPDHDataItem::addLine(const std::string& text) { line = text; }

bool CMonData::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    loadText(content.str());
    return true;
}

void CMonData::loadText(const std::string& text) {
    pdhItems.clear();
    netstatItems.clear();
    totalMemory = 0;
    MonDataItem* current = nullptr;
    bool first = true;
    std::string lineText;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line = trimmed(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        if (line.empty()) continue;
        if (first) {
            first = false;
            totalMemory = leadingNumber(line);
            continue;
        }
        if (isBlockHeader(line)) {
            current = nullptr;
            std::string_view time, id;
            if (!splitHeader(line, time, id)) continue;
            std::unique_ptr<MonDataItem> item;
            if (id == "TotalPDH") {
                item = std::make_unique<TotalPDHDataItem>();
                current = item.get();
                pdhItems.push_back(std::move(item));
            } else if (id == "netstat") {
                item = std::make_unique<NetstatDataItem>();
                current = item.get();
                netstatItems.push_back(std::move(item));
            }
            if (current) {
                current->name = std::string(id);
                current->sampleTime = std::string(time);
            }
            continue;
        }
        if (current) {
            lineText.assign(line);
            current->addLine(lineText);
        }
    }
}

}  // namespace usorn
