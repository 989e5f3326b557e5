// What the check-up plays, drawn from one seed: step 1's channels, step 2's
// antiphase trials, step 3's tones that stop, and an ear's catch probes. No
// OS: every host plays these on its own output, and a fixed seed gives the
// same check-up on every machine (the engine's output is fixed by the
// language; its library's distributions are not, so none is used).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "platform/host/sound_values/audio_settings.h"

namespace host {

using std::chrono::milliseconds;

class CheckUpRandom {
 public:
  explicit CheckUpRandom(std::uint64_t seed) : engine_(seed) {}
  // One of 0 .. count-1, each as likely.
  std::uint64_t Below(std::uint64_t count);
  // From `low` to `high`, both included, in whole milliseconds.
  milliseconds Between(milliseconds low, milliseconds high);

 private:
  std::mt19937_64 engine_;
};

// Step 1: 1 kHz tones of the sound check's length, three to each channel
// and three to both, in a random order; each answered L, R, B or N.
inline constexpr int kChannelTrialsEach = 3;
std::vector<Ear> ChannelTrials(CheckUpRandom& random);

// Step 2, after Woods, Siegel, Traer and McDermott (2017): three 200 Hz sines
// of 1 s, 0.5 s apart; one 6 dB quieter, another in antiphase between the
// ears, which on loudspeakers cancels in the air and sounds quietest.
inline constexpr double kAntiphaseHz = 200;
inline constexpr milliseconds kAntiphaseToneLength{1000};
inline constexpr milliseconds kAntiphaseToneGap{500};
inline constexpr double kQuieterGain = 0.501187;  // -6 dB
inline constexpr int kAntiphaseTrials = 6;
inline constexpr int kAntiphasePassAt = 5;

struct AntiphaseTrial {
  int quietest = 1;   // the right answer, as keyed: 1, 2 or 3
  int antiphase = 2;  // another of the three
  friend bool operator==(const AntiphaseTrial&, const AntiphaseTrial&) = default;
};
std::vector<AntiphaseTrial> AntiphaseTrials(CheckUpRandom& random);

// One tone to play, from the start of its trial.
struct PlannedTone {
  milliseconds start{};
  milliseconds length{};
  double hz = 0;
  double gain = 1;              // of the level the run plays at
  bool right_inverted = false;  // the right channel in antiphase to the left
  friend bool operator==(const PlannedTone&, const PlannedTone&) = default;
};
std::vector<PlannedTone> AntiphaseTones(const AntiphaseTrial& trial);

// Step 3: five 1 kHz tones, each stopping 2 to 5 s after it starts; the
// listener keys the moment it stops.
inline constexpr int kReactionTrials = 5;
inline constexpr milliseconds kShortestReactionTone{2000};
inline constexpr milliseconds kLongestReactionTone{5000};
std::vector<milliseconds> ReactionToneLengths(CheckUpRandom& random);

// Step 5: six probes of 1 s in a random order, 1.5 to 3.5 s apart (from the
// end of one to the start of the next, and before the first): two at 0.9 of
// the ear's median, which should be heard, two at 1.1 of it and two silent,
// which should not. A key counts for a probe from its start to 1.5 s after
// its end.
enum class ProbeKind { Below, Above, Silent };
inline constexpr double kBelowFactor = 0.9;
inline constexpr double kAboveFactor = 1.1;
inline constexpr milliseconds kProbeLength{1000};
inline constexpr milliseconds kShortestProbeGap{1500};
inline constexpr milliseconds kLongestProbeGap{3500};
inline constexpr milliseconds kProbeKeyAfter{1500};

struct CatchProbe {
  ProbeKind kind = ProbeKind::Silent;
  std::optional<double> hz;  // none for a silent probe
  milliseconds start{};      // from the start of the step
  milliseconds stop{};
  friend bool operator==(const CatchProbe&, const CatchProbe&) = default;
};

struct CatchPlan {
  std::vector<CatchProbe> probes;
  // A probe at or above what the output can play (top_hz; 0: not known) was
  // left out: the ear's result lies at the output's edge, not the ear's.
  bool beyond_output = false;
};
CatchPlan CatchProbes(double median_hz, int top_hz, CheckUpRandom& random);

// The probe whose key window holds the key; none when the key falls between.
std::optional<std::size_t> ProbeAt(const std::vector<CatchProbe>& probes, milliseconds key);

}  // namespace host
