// What the history says of each ear and sweep: its runs in time, the latest
// result, the median of the last five and the change over the last year.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "platform/host/history/kept_runs.h"

namespace host {

inline constexpr int kMedianOfLast = 5;
inline constexpr std::chrono::days kYear{365};

struct Series {
  KeptEar ear;
  KeptDirection direction;
  std::vector<const KeptRun*> runs;  // sweeps with a result, oldest first
  int latest_hz = 0;
  int median_hz = 0;  // of the last five, halves rounded up
  // The latest less the earliest within a year before it, and that run's
  // time; none with no earlier run in the year.
  std::optional<int> change_hz;
  std::optional<std::chrono::sys_seconds> change_since;
};

// The series of the runs (ordered by time), ears left, right, both, the
// rising sweep before the falling; only those with a run.
std::vector<Series> SeriesOf(std::span<const KeptRun> runs);

const char* NameOf(KeptEar ear);
const char* NameOf(KeptDirection direction);

}  // namespace host
