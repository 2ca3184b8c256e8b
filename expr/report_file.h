#pragma once
// Names and messages of the report commands shared by the desktop, the
// service and the command line.
#include <ctime>
#include <string>

#include "engine/check_data.h"

namespace usorn {

inline constexpr int kInspectionReportTemplate = 245;
inline constexpr int kChecklistTemplate = 238;

inline constexpr const char* kTemplateLoadFailed = "加载模板失败！";
inline constexpr const char* kReportWritten = "生成报告成功：";
inline constexpr const char* kReportFailed = "生成报告失败！可能文件被打开。";

// computer name + "_Report" or "_CheckList" + local date "%Y%m%d" + ".xlsx",
// the computer name being field "Name" of table "systeminfo". Path
// separators in the name are replaced, so the file stays in the current
// directory.
std::string reportFileName(const CheckData& data, bool checklist, std::time_t when);

}  // namespace usorn
