// What the check-up's answers tell: the channels' pattern, whether the
// listener wears headphones, their reaction time, and how far an ear's
// result holds. Plain values in, plain values out.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/core/check_up_plan.h"
#include "platform/host/sound_values/audio_settings.h"

namespace host {

// Step 1: what the listener heard of one tone.
enum class ChannelAnswer { Left, Right, Both, Nothing };

struct ChannelTrial {
  Ear played = Ear::Both;
  ChannelAnswer answer = ChannelAnswer::Nothing;
};

enum class ChannelPattern {
  Right,        // each channel where it should be
  Swapped,      // left heard on the right and right on the left
  Mono,         // every channel in both ears: a downmix
  LeftSilent,   // the left ear hears nothing: the right is tested alone
  RightSilent,  // the right ear hears nothing: the left is tested alone
  Nothing,      // no tone heard at all
  Unclear,      // the answers make no pattern
};

// The pattern is taken from what most trials of each channel said (two of
// three), so that one slip of a finger does not decide it.
ChannelPattern PatternOf(std::span<const ChannelTrial> trials);
std::string_view NameOf(ChannelPattern pattern);
// What the check-up says of the pattern, and what to do.
std::string PatternLines(ChannelPattern pattern);
// Whether the runs may go on after it; which ears they test.
bool RunsMayFollow(ChannelPattern pattern);

// Step 2.
struct AntiphaseAnswer {
  AntiphaseTrial trial;
  int answer = 0;  // 1, 2 or 3
};
int RightAnswers(std::span<const AntiphaseAnswer> answers);
bool HeadphonesPass(std::span<const AntiphaseAnswer> answers);

// Step 3: the key's time after the tone's start as it left the output (its
// latency taken out); none when no key came. A key before the tone stopped,
// or more than two seconds after, does not count.
inline constexpr milliseconds kLongestReaction{2000};
struct ReactionTrial {
  milliseconds tone_length{};
  std::optional<milliseconds> key{};
};
struct ReactionTime {
  int counted = 0;
  // From three counted trials on; none with fewer.
  std::optional<milliseconds> median{};
  std::optional<milliseconds> spread{};  // the slowest less the quickest
};
inline constexpr int kFewestReactions = 3;
ReactionTime ReactionOf(std::span<const ReactionTrial> trials);

// Step 5: the three counts, kept apart since they mean different things.
struct CatchCounts {
  int missed_below = 0;   // probes at 0.9 not heard: a slow or inattentive hand
  int keyed_above = 0;    // keys at 1.1: pressing early, or a limit set too low
  int keyed_silent = 0;   // keys at silence: guessing
  int keyed_between = 0;  // keys in no probe's window, kept but not graded
  friend bool operator==(const CatchCounts&, const CatchCounts&) = default;
};
CatchCounts CountsOf(const std::vector<CatchProbe>& probes, std::span<const milliseconds> keys);

enum class Grade { Good, Fair, Poor };
// Good: no false alarm (a key at silence) and at most one other; Fair: at
// most one false alarm and at most two others; Poor: the rest.
Grade GradeOf(const CatchCounts& counts);
std::string_view NameOf(Grade grade);

}  // namespace host
