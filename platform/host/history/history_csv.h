// The history's table as CSV, for a spreadsheet.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/host/history/history_summary.h"
#include "platform/host/history/kept_runs.h"

namespace host {

// A field quoted, its quotes doubled; a text a spreadsheet would take as a
// formula (=, +, -, @, a tab or a carriage return first) guarded by a quote
// mark before it.
std::string CsvField(std::string_view text);

// A header and a row per run with a result, as the table has them.
std::string RunCsv(std::span<const KeptRun> runs, const History& history);

}  // namespace host
