#pragma once
// Writing a report template over the inspection data set as an ".xlsx"
// workbook.
#include <string>

#include "collectors/collector.h"
#include "engine/check_data.h"
#include "expr/report_template.h"

namespace usorn {

// Writes the workbook to path. The workbook is written next to it under a
// temporary name and renamed into place, so a failed write never leaves a
// broken file under the final name and never touches an existing one.
// Fails when the path cannot be written (a directory, a read-only file, a
// missing or read-only folder). "$cfg(key)" cells show settings[key].
bool writeReport(const std::string& path, ReportTemplate& report, const CheckData& data,
                 const SettingsMap& settings);

}  // namespace usorn
