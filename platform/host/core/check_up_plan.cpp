// The check-up's trials, drawn from its seed.
#include "platform/host/core/check_up_plan.h"

#include <array>
#include <limits>
#include <utility>

namespace host {

namespace {

// Fisher and Yates's shuffle, on the engine's own numbers.
template <typename T>
void Shuffle(std::vector<T>& items, CheckUpRandom& random) {
  for (std::size_t i = items.size(); i > 1; --i) {
    std::swap(items[i - 1], items[random.Below(i)]);
  }
}

}  // namespace

std::uint64_t CheckUpRandom::Below(std::uint64_t count) {
  if (count <= 1) return 0;
  // The numbers past the last whole multiple of count are drawn again, so
  // that no answer is likelier than another.
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t limit = kMost - kMost % count;
  std::uint64_t drawn = engine_();
  while (drawn >= limit) drawn = engine_();
  return drawn % count;
}

milliseconds CheckUpRandom::Between(milliseconds low, milliseconds high) {
  return low + milliseconds(Below(std::uint64_t((high - low).count()) + 1));
}

std::vector<Ear> ChannelTrials(CheckUpRandom& random) {
  std::vector<Ear> trials;
  for (const Ear ear : {Ear::Left, Ear::Right, Ear::Both}) {
    trials.insert(trials.end(), kChannelTrialsEach, ear);
  }
  Shuffle(trials, random);
  return trials;
}

std::vector<AntiphaseTrial> AntiphaseTrials(CheckUpRandom& random) {
  std::vector<AntiphaseTrial> trials;
  for (int i = 0; i < kAntiphaseTrials; ++i) {
    const int quietest = 1 + int(random.Below(3));
    // One of the other two places.
    const int other = 1 + int(random.Below(2));
    trials.push_back({quietest, other >= quietest ? other + 1 : other});
  }
  return trials;
}

std::vector<PlannedTone> AntiphaseTones(const AntiphaseTrial& trial) {
  std::vector<PlannedTone> tones;
  for (int place = 1; place <= 3; ++place) {
    tones.push_back({(place - 1) * (kAntiphaseToneLength + kAntiphaseToneGap), kAntiphaseToneLength,
                     kAntiphaseHz, place == trial.quietest ? kQuieterGain : 1.0,
                     place == trial.antiphase});
  }
  return tones;
}

std::vector<milliseconds> ReactionToneLengths(CheckUpRandom& random) {
  std::vector<milliseconds> lengths;
  for (int i = 0; i < kReactionTrials; ++i) {
    lengths.push_back(random.Between(kShortestReactionTone, kLongestReactionTone));
  }
  return lengths;
}

CatchPlan CatchProbes(double median_hz, int top_hz, CheckUpRandom& random) {
  std::vector<ProbeKind> kinds = {ProbeKind::Below, ProbeKind::Below,  ProbeKind::Above,
                                  ProbeKind::Above, ProbeKind::Silent, ProbeKind::Silent};
  Shuffle(kinds, random);
  CatchPlan plan;
  milliseconds at{};
  for (const ProbeKind kind : kinds) {
    std::optional<double> hz;
    if (kind == ProbeKind::Below) hz = kBelowFactor * median_hz;
    if (kind == ProbeKind::Above) hz = kAboveFactor * median_hz;
    if (hz && top_hz > 0 && *hz >= top_hz) {
      plan.beyond_output = true;
      continue;
    }
    at += random.Between(kShortestProbeGap, kLongestProbeGap);
    plan.probes.push_back({kind, hz, at, at + kProbeLength});
    at += kProbeLength;
  }
  return plan;
}

std::optional<std::size_t> ProbeAt(const std::vector<CatchProbe>& probes, milliseconds key) {
  for (std::size_t i = 0; i < probes.size(); ++i) {
    if (key >= probes[i].start && key < probes[i].stop + kProbeKeyAfter) return i;
  }
  return std::nullopt;
}

}  // namespace host
