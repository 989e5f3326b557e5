// The series of a history and their figures.
#include "platform/host/history/history_summary.h"

#include <algorithm>

namespace host {

// Groups the runs by sweep and ear, and works out the figures of each group that has a result. The
// runs must come in ordered by time, since the latest result, the median and the yearly change are
// all picked by position. The series hold pointers into the caller's runs, so those must outlive
// them and stay in place.
const char* NameOf(KeptEar ear) {
  switch (ear) {
    case KeptEar::Left: return "left";
    case KeptEar::Right: return "right";
    case KeptEar::Both: break;
  }
  return "both";
}

const char* NameOf(KeptDirection direction) {
  return direction == KeptDirection::Rising ? "rising" : "falling";
}

std::vector<Series> SeriesOf(std::span<const KeptRun> runs) {
  std::vector<Series> all;
  for (const KeptDirection direction : {KeptDirection::Rising, KeptDirection::Falling}) {
    for (const KeptEar ear : {KeptEar::Left, KeptEar::Right, KeptEar::Both}) {
      Series series{ear, direction, {}, 0, 0, std::nullopt, std::nullopt};
      for (const KeptRun& run : runs) {
        // A run without a direction matches neither sweep, as an empty optional equals no value.
        if (run.ear == ear && run.direction == direction && run.result_hz)
          series.runs.push_back(&run);
      }
      if (series.runs.empty()) continue;
      const KeptRun& latest = *series.runs.back();
      series.latest_hz = *latest.result_hz;
      std::vector<int> last;
      for (auto it = series.runs.rbegin(); it != series.runs.rend() && last.size() < kMedianOfLast;
           ++it) {
        last.push_back(*(*it)->result_hz);
      }
      std::sort(last.begin(), last.end());
      const std::size_t middle = last.size() / 2;
      // With 1000 and 1001 in the middle, (1000 + 1001 + 1) / 2 gives 1001.
      series.median_hz =
          last.size() % 2 == 1 ? last[middle] : (last[middle - 1] + last[middle] + 1) / 2;
      for (const KeptRun* run : series.runs) {
        if (run == &latest) break;
        // Oldest first, so the first run not skipped here is the earliest of the year.
        if (run->time < latest.time - kYear) continue;
        series.change_hz = series.latest_hz - *run->result_hz;
        series.change_since = run->time;
        break;
      }
      all.push_back(std::move(series));
    }
  }
  return all;
}

}  // namespace host
