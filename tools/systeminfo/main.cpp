// systeminfo.exe: a summary of this machine, one labelled line per item, in
// the layout of the Chinese edition of the Windows tool of that name.
#include <cstdio>
#include <string>

#include "tools/common/tool_common.h"
#include "tools/systeminfo/system_facts.h"

using namespace usorn::tools;

namespace {

constexpr const char* kTool = "systeminfo.exe";
constexpr size_t kLabelWidth = 19;
constexpr const char* kUnknown = "暂缺";

const char* kUsage =
    "systeminfo.exe - summary of this Linux machine (usorn tool)\n"
    "\n"
    "Usage: systeminfo.exe [--help]\n"
    "\n"
    "Prints one line per item: the label, blanks, the value. Dates are local\n"
    "time \"Y/M/D, H:MM:SS\", memory in MB with thousands separators, and\n"
    "\"暂缺\" stands for what this machine does not tell.\n";

class Report {
public:
    void line(const char* label, const std::string& value) {
        out_ << padColumn(label, kLabelWidth) << (value.empty() ? kUnknown : value) << '\n';
    }
    void more(const std::string& text, size_t extraIndent = 0) {
        out_ << std::string(kLabelWidth + extraIndent, ' ') << text << '\n';
    }
    bool flush() { return out_.flush(); }

private:
    Output out_;
};

std::string megabytes(uint64_t kb) { return groupThousands(kb / 1024) + " MB"; }

std::string dateText(std::time_t t) { return t == 0 ? std::string() : chineseDateTime(t); }

std::string index(size_t i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "[%02u]: ", static_cast<unsigned>(i + 1));
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = argumentsOf(argc, argv);
    if (wantsHelp(args)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!args.empty()) return fail(kTool, "unknown argument \"" + args[0] + "\" (see --help)", 2);

    Report r;
    r.line("主机名:", hostName());
    r.line("OS 名称:", osName());
    r.line("OS 版本:", osVersion());
    r.line("初始安装日期:", dateText(installTime()));
    r.line("系统启动时间:", dateText(bootTime()));
    r.line("系统制造商:", dmiText("sys_vendor"));
    r.line("系统型号:", dmiText("product_name"));
    r.line("系统类型:", machineType());
    std::vector<std::string> cpus = processorNames();
    r.line("处理器:", "安装了 " + std::to_string(cpus.size()) + " 个处理器。");
    for (size_t i = 0; i < cpus.size(); ++i) r.more(index(i) + cpus[i]);
    r.line("BIOS 版本:", biosVersion());
    SystemDirectories dirs = systemDirectories();
    r.line("Windows 目录:", dirs.root);
    r.line("系统目录:", dirs.binaries);
    r.line("启动设备:", bootDevice());
    r.line("时区:", timeZoneText());

    MemoryFacts mem = memoryFacts();
    if (mem.known) {
        uint64_t virtualTotal = mem.totalKb + mem.swapTotalKb;
        uint64_t virtualFree = mem.availableKb + mem.swapFreeKb;
        r.line("物理内存总量:", megabytes(mem.totalKb));
        r.line("可用的物理内存:", megabytes(mem.availableKb));
        r.line("虚拟内存: 最大值:", megabytes(virtualTotal));
        r.line("虚拟内存: 可用:", megabytes(virtualFree));
        r.line("虚拟内存: 使用中:", megabytes(virtualTotal > virtualFree ? virtualTotal - virtualFree : 0));
    } else {
        for (const char* label : {"物理内存总量:", "可用的物理内存:", "虚拟内存: 最大值:", "虚拟内存: 可用:",
                                  "虚拟内存: 使用中:"})
            r.line(label, "");
    }
    std::string swaps;
    for (const std::string& s : swapLocations()) swaps += (swaps.empty() ? "" : ", ") + s;
    r.line("页面文件位置:", swaps);
    r.line("域:", domainName());

    std::vector<NetworkCard> cards = networkCards();
    r.line("网卡:", "安装了 " + std::to_string(cards.size()) + " 个 NIC。");
    for (size_t i = 0; i < cards.size(); ++i) {
        const NetworkCard& card = cards[i];
        r.more(index(i) + card.description);
        r.more(padColumn("连接名:", 13) + card.name, 6);
        if (!card.state.empty()) r.more(padColumn("状态:", 13) + card.state, 6);
        if (!card.addresses.empty()) {
            r.more("IP 地址", 6);
            for (size_t k = 0; k < card.addresses.size(); ++k) r.more(index(k) + card.addresses[k], 8);
        }
    }
    if (!r.flush()) return fail(kTool, "cannot write the report to standard output");
    return 0;
}
