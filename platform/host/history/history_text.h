// The history in a terminal, within 80 columns: a table of the runs, a summary
// per ear and sweep, and a chart of each sweep's results over time.
#pragma once

#include <span>
#include <string>

#include "platform/host/history/history_summary.h"
#include "platform/host/history/kept_runs.h"

namespace host {

inline constexpr int kHistoryColumns = 80;
inline constexpr int kChartColumns = 60;    // braille cells, two dots across each
inline constexpr int kChartRowsPerEar = 3;  // four dots down each

// "2026-12-22 09:46" (UTC).
std::string DateTimeText(std::chrono::sys_seconds time);
// "2026-12-22".
std::string DateText(std::chrono::sys_seconds time);

// The table of the runs with a result, oldest first, one line each.
std::string RunTable(std::span<const KeptRun> runs);
// One line per series.
std::string SummaryTable(std::span<const Series> series);
// A chart per sweep: a braille line per ear over a shared axis of time.
std::string ChartText(std::span<const Series> series);

}  // namespace host
