/*
 * Builds a report file name from the computer name, the kind of report and the local date, with
 * path separators and NUL replaced so the name cannot leave the current directory.
 */
#include "expr/report_file.h"

namespace usorn {

std::string reportFileName(const CheckData& data, bool checklist, std::time_t when) {
    std::string name = data.valueOf("systeminfo", "Name");
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    }
    std::tm local{};
    localtime_r(&when, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y%m%d", &local);
    return name + (checklist ? "_CheckList" : "_Report") + date + ".xlsx";
}

}  // namespace usorn
