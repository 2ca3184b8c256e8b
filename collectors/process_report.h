#pragma once
// The text layout of the process sub-tables, shared by the process view and
// the process check file.
#include <ostream>

#include "engine/check_data.h"

namespace usorn {

// View 0 threads, 1 dump (the table's text form), 2 modules and 3 handles
// (padded columns).
void renderProcessTable(std::ostream& out, const MetricTable& table, int view);

// The view number of a process sub-table id ("ProcessThreads" 0, "procDump"
// 1, "ProcessModule" 2, "procHandles" 3), or -1.
int processViewOf(const std::string& tableId);

}  // namespace usorn
