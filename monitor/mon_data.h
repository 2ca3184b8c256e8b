#pragma once
// A monitoring data file as read back for the viewer: the total memory, one
// item per "TotalPDH" block (its data line) and one per "netstat" block (its
// connection count). Blocks of other metrics are skipped.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace usorn {

class MonDataItem {
public:
    virtual ~MonDataItem() = default;
    virtual void addLine(std::string_view line) = 0;

    std::string name;        // the metric id of the block
    std::string sampleTime;  // the time part of the block header, e.g. 10:00:03
};

class NetstatDataItem : public MonDataItem {
public:
    void addLine(std::string_view line) override;
    int32_t connections = 0;
};

class TotalPDHDataItem : public MonDataItem {
public:
    void addLine(std::string_view line) override;
    std::string line;
};

class CMonData {
public:
    virtual ~CMonData() = default;

    std::vector<std::unique_ptr<MonDataItem>> pdhItems;
    std::vector<std::unique_ptr<MonDataItem>> netstatItems;
    double totalMemory = 0;

    // Replaces the contents by the file's; false (contents unchanged) when
    // the file cannot be opened.
    bool load(const std::string& path);
    // The same from text already read.
    void loadText(std::string_view text);

private:
    class Reader;
};

}  // namespace usorn
