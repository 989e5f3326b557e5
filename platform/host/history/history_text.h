// The history in a terminal, within 80 columns: a table of the runs, a summary
// per ear and sweep, and a chart of each sweep's results over time.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/history/history_summary.h"
#include "platform/host/history/kept_runs.h"

namespace host {

inline constexpr int kHistoryColumns = 80;
inline constexpr int kChartColumns = 60;    // braille cells, two dots across each
inline constexpr int kChartRowsPerEar = 3;  // four dots down each

// A moment in the user's local time: its offset from UTC then.
struct LocalTime {
  std::chrono::sys_seconds time;
  int offset_seconds = 0;
};
LocalTime LocalTimeOf(std::chrono::sys_seconds time);

// "2026-12-22 09:46 +01:00", in local time with its offset; as ISO 8601
// writes it, "2026-12-22T09:46:31+01:00".
enum class TimeForm { Table, Iso };
std::string LocalTimeText(std::chrono::sys_seconds time, TimeForm form);
std::string DateTimeText(std::chrono::sys_seconds time);
// "2026-12-22", "09:46" and "+01:00" of it.
std::string DateText(std::chrono::sys_seconds time);
std::string ClockText(std::chrono::sys_seconds time);
std::string OffsetText(std::chrono::sys_seconds time);
// Labels for moments on an axis: the coarsest of the date, the date and
// minute, and the date and second under which they differ.
std::vector<std::string> TimeLabels(std::span<const std::chrono::sys_seconds> times);
// "20%", or "-" where the record does not say.
std::string LevelText(const KeptRun::Setup& setup);
// The words wrapped within the columns, every row indented; a word too long
// for a row is cut.
std::string Wrapped(std::string_view text, std::size_t indent, std::size_t columns);

// The table of the runs with a result (ordered by time, as `history` was
// made of them): a line each, its verdict whole below it and why it does not
// count where it does not; a run on a setup unlike the one before is marked.
std::string RunTable(std::span<const KeptRun> runs, const History& history);
// Per setup: what it is, and a line per series with its spread and change.
std::string SummaryTable(const History& history);
// A chart per sweep: a braille line per series over one axis of time.
std::string ChartText(const History& history);

}  // namespace host
