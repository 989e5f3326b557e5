// An ear's runs in the check-up.
#include "platform/host/core/check_up_runs.h"

#include <algorithm>
#include <vector>

namespace host {

std::optional<double> CountedHz(const RunRecord& record) {
  if (!record.shown || record.shown->sweep.Direction() != SweepDirection::Rising) return {};
  const auto key = StoppingKey(*record.shown, record.tones, record.key_times);
  if (!key) return {};
  // A run whose latency was not measured is counted as heard at the key.
  const auto tone = ToneAt(
      record.tones, *key - record.output_latency.value_or(std::chrono::nanoseconds{}).count());
  if (!tone) return {};
  return tone->Hz();
}

std::optional<EarRuns> EarRunsOf(std::span<const double> output_hz) {
  if (output_hz.size() < kRunsPerEar) return {};
  std::vector<double> sorted(output_hz.begin(), output_hz.end());
  std::sort(sorted.begin(), sorted.end());
  // Three neighbours in order, the closest: an outlier run is outvoted by
  // the one that replaced it.
  std::size_t best = 0;
  for (std::size_t i = 1; i + kRunsPerEar <= sorted.size(); ++i) {
    if (sorted[i + kRunsPerEar - 1] - sorted[i] < sorted[best + kRunsPerEar - 1] - sorted[best])
      best = i;
  }
  return EarRuns{sorted[best + 1], sorted[best + kRunsPerEar - 1] - sorted[best]};
}

bool WantsAnotherRun(std::span<const double> output_hz, std::optional<double> usual_spread_hz) {
  if (output_hz.size() < kRunsPerEar) return true;
  if (output_hz.size() >= kMostRunsPerEar) return false;
  const double range = EarRunsOf(output_hz)->range_hz;
  return range > kWidestRangeHz || (usual_spread_hz && range > 2 * *usual_spread_hz);
}

double CorrectedHz(double output_hz, std::chrono::milliseconds reaction) {
  double seconds = std::chrono::duration<double>(reaction).count();
  double hz = output_hz;
  if (hz > kSweepKneeHz) {
    const double above = std::min(seconds, (hz - kSweepKneeHz) / kRateAboveKnee);
    hz -= above * kRateAboveKnee;
    seconds -= above;
  }
  return std::max(0.0, hz - seconds * kRateBelowKnee);
}

}  // namespace host
