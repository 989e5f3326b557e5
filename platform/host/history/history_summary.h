// What the history says of each ear, sweep and setup: its runs in time, the
// latest result, the median of the last five, the person's own spread and
// whether a change lies beyond it. Only like is compared with like: a setup
// is what changes a result.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/host/history/kept_runs.h"

namespace host {

inline constexpr int kMedianOfLast = 5;
// The spread is given from three runs, and is never taken as less than about
// three of the sweep's steps: three runs on the rising sweep's 8 Hz grid
// often agree exactly. The falling sweep steps by 1 Hz.
inline constexpr int kRunsForSpread = 3;
inline constexpr int kLeastSpreadHz = 25;
inline constexpr int kLeastFallingSpreadHz = 3;
// Two server volumes within this many points are one setup.
inline constexpr double kVolumePoints = 2;

// The runs of one setup: what played them and at what level and tone.
struct SetupGroup {
  KeptRun::Setup setup;  // its first run's
  bool page = false;
  std::string short_name;      // a word or two, for a table's column
  std::string level_and_tone;  // "level 20%, speaker tone"
  std::string output;          // what played it, as far as the record tells
  std::string description;     // both: the whole of what is known
};

struct Series {
  KeptEar ear;
  KeptDirection direction;
  std::size_t setup = 0;                // into History::setups
  std::vector<const KeptRun*> runs;     // sweeps with a result, oldest first
  std::vector<const KeptRun*> counted;  // those that count: no doubt on them
  std::optional<int> latest_hz;         // of those that count
  std::optional<int> median_hz;         // of the last five that count, halves rounded up
  // From three runs that count: the median absolute deviation of the first
  // three and of the last three, each about its own median, at least
  // kLeastSpreadHz; and, with a fourth, the median of the last three less
  // the first three's, real when it lies beyond twice the spread.
  std::optional<int> spread_hz;
  std::optional<int> change_hz;
  bool change_is_real = false;
};

// A check-up with its runs: shown apart from the runs of their own.
struct CheckUpGroup {
  const KeptCheckUp* check_up = nullptr;
  std::size_t setup = 0;             // its runs' (its first run's); its own line's without runs
  std::vector<const KeptRun*> runs;  // those that name it, oldest first
};

struct History {
  std::vector<SetupGroup> setups;
  std::vector<std::size_t> setup_of;  // each run's, in the runs' order
  // Each run's check-up, into check_ups; none for a run of its own (or one
  // whose check-up's line is not among the records).
  std::vector<std::optional<std::size_t>> check_up_of;
  std::vector<Series> series;           // runs of their own only: ears left, right, both; rising
                                        // before falling; by setup
  std::vector<CheckUpGroup> check_ups;  // oldest first
  // Per setup, the check-up whose result the summary shows over its single
  // runs: the latest with a whole result; none where no check-up has one.
  std::vector<std::optional<std::size_t>> preferred;
};

// The runs and check-ups (each ordered by time) in setups and series; only
// series with a run. A check-up met twice (one id) is taken once.
History HistoryOf(std::span<const KeptRun> runs, std::span<const KeptCheckUp> check_ups = {});

// Whether a run's result counts toward its series' figures.
bool Counts(const KeptRun& run);

const char* NameOf(KeptEar ear);
const char* NameOf(KeptDirection direction);
// Why a run does not count, in a few words ("played to the end").
const char* NameOf(KeptRun::Doubt doubt);
// Which way is better for a sweep's results.
const char* BetterOf(KeptDirection direction);

}  // namespace host
