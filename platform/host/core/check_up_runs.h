// Step 4 of the check-up: an ear's rising sweeps, which of them count, when
// another is asked for, the ear's result, and that result less the
// listener's reaction time.
#pragma once

#include <chrono>
#include <optional>
#include <span>

#include "platform/host/core/run_record.h"

namespace host {

inline constexpr int kRunsPerEar = 3;
inline constexpr int kMostRunsPerEar = kRunsPerEar + 2;
inline constexpr double kWidestRangeHz = 400;

// The tone that had reached the output at the stopping key of a rising
// sweep; none for any other run (a falling sweep, a sweep run to its end,
// Esc at the menu), which does not count and is offered again.
std::optional<double> CountedHz(const RunRecord& record);

// The ear's result: the median of the three runs that agree best (all of
// them while there are three), and their range.
struct EarRuns {
  double median_hz = 0;
  double range_hz = 0;
  friend bool operator==(const EarRuns&, const EarRuns&) = default;
};
std::optional<EarRuns> EarRunsOf(std::span<const double> output_hz);

// Whether the ear wants another run: fewer than three, or a range wider than
// 400 Hz or than twice the person's usual spread where the history has one,
// up to five runs in all.
bool WantsAnotherRun(std::span<const double> output_hz, std::optional<double> usual_spread_hz);

// The median output_hz less what the sweep climbed while the key was on its
// way: 400 Hz a second below 14 kHz and 80 above, taken across the change.
inline constexpr double kSweepKneeHz = 14000;
inline constexpr double kRateBelowKnee = 400;  // Hz per second
inline constexpr double kRateAboveKnee = 80;
double CorrectedHz(double output_hz, std::chrono::milliseconds reaction);

}  // namespace host
