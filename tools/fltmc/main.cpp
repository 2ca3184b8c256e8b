// fltmc.exe: the file-system filters of this machine, in the layout of the
// Chinese edition of the Windows filter manager's listing.
#include <cstdio>

#include "tools/common/tool_common.h"
#include "tools/fltmc/filters.h"

using namespace usorn::tools;

namespace {

constexpr const char* kTool = "fltmc.exe";

const char* kUsage =
    "fltmc.exe - file-system filters of this Linux machine (usorn tool)\n"
    "\n"
    "Usage: fltmc.exe [filters] [--help]\n"
    "\n"
    "One line per filter: name, instances, height, framework.\n"
    "  security modules (framework LSM): instances 1, height = the order in\n"
    "    which the kernel consults them;\n"
    "  fanotify groups (framework fanotify): named command[pid], instances =\n"
    "    marks, height = class (pre-content, content, notify).\n"
    "Reading other users' fanotify groups needs root.\n";

}  // namespace

// Prints usage on a help switch; otherwise accepts no argument or only "filters", writes module
// rows and then fanotify rows as one table, and reports unreadable processes afterwards.
int main(int argc, char** argv) {
    std::vector<std::string> args = argumentsOf(argc, argv);
    if (wantsHelp(args)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // "filters extra" reports the last argument, "extra", and exits with 2.
    if (args.size() > 1 || (args.size() == 1 && args[0] != "filters"))
        return fail(kTool, "unknown argument \"" + args.back() + "\" (see --help)", 2);

    std::vector<FilterEntry> filters = securityModules();
    int denied = 0;
    for (FilterEntry& e : fanotifyGroups(denied)) filters.push_back(std::move(e));

    Output out;
    // Titles are padded by display width, two columns per Chinese character, so they line up with
    // the dash rules below.
    out << "\n" << padColumn("筛选器名称", 32) << padColumn("数量实例", 10) << padColumn("高度", 14) << "帧\n";
    out << std::string(30, '-') << "  " << std::string(8, '-') << "  " << std::string(12, '-') << "  "
        << std::string(8, '-') << '\n';
    for (const FilterEntry& f : filters) {
        std::string count = std::to_string(f.instances);
        // The count is right-aligned in 8 columns: "3" gets 7 blanks, and a count of 8 or more
        // digits gets none.
        out << padColumn(f.name, 32) << std::string(count.size() < 8 ? 8 - count.size() : 0, ' ') << count << "  "
            << padColumn(f.height, 14) << f.framework << '\n';
    }
    // Flushing first keeps the table whole on standard output before the note reaches standard
    // error.
    if (!out.flush()) return fail(kTool, "cannot write to standard output");
    // Unreadable processes only add a note; the exit code stays 0.
    if (denied > 0) {
        note(std::string(kTool) + ": the descriptors of " + std::to_string(denied) +
             " processes are not readable without root; their fanotify groups are not listed\n");
    }
    return 0;
}
