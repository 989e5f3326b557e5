// The check-up's answers read.
#include "platform/host/core/check_up_answers.h"

#include <algorithm>
#include <array>

namespace host {

namespace {

// What two of three trials of the channel said; none when they differ.
std::optional<ChannelAnswer> MostOf(std::span<const ChannelTrial> trials, Ear played) {
  std::array<int, 4> said{};
  int count = 0;
  for (const ChannelTrial& trial : trials) {
    if (trial.played != played) continue;
    ++said[std::size_t(trial.answer)];
    ++count;
  }
  for (std::size_t answer = 0; answer < said.size(); ++answer) {
    if (2 * said[answer] > count) return ChannelAnswer(answer);
  }
  return std::nullopt;
}

}  // namespace

ChannelPattern PatternOf(std::span<const ChannelTrial> trials) {
  using A = ChannelAnswer;
  const auto left = MostOf(trials, Ear::Left);
  const auto right = MostOf(trials, Ear::Right);
  const auto both = MostOf(trials, Ear::Both);
  if (!left || !right || !both) return ChannelPattern::Unclear;
  if (*left == A::Left && *right == A::Right && *both == A::Both) return ChannelPattern::Right;
  if (*left == A::Right && *right == A::Left && *both == A::Both) return ChannelPattern::Swapped;
  if (*left == A::Both && *right == A::Both && *both == A::Both) return ChannelPattern::Mono;
  // One ear that hears nothing hears both channels' tone on its other side.
  if (*left == A::Nothing && *right == A::Right && (*both == A::Right || *both == A::Both))
    return ChannelPattern::LeftSilent;
  if (*right == A::Nothing && *left == A::Left && (*both == A::Left || *both == A::Both))
    return ChannelPattern::RightSilent;
  if (*left == A::Nothing && *right == A::Nothing && *both == A::Nothing)
    return ChannelPattern::Nothing;
  return ChannelPattern::Unclear;
}

std::string_view NameOf(ChannelPattern pattern) {
  switch (pattern) {
    case ChannelPattern::Right: return "right";
    case ChannelPattern::Swapped: return "swapped";
    case ChannelPattern::Mono: return "mono";
    case ChannelPattern::LeftSilent: return "left_silent";
    case ChannelPattern::RightSilent: return "right_silent";
    case ChannelPattern::Nothing: return "nothing";
    case ChannelPattern::Unclear: break;
  }
  return "unclear";
}

std::string PatternLines(ChannelPattern pattern) {
  switch (pattern) {
    case ChannelPattern::Right: return "Each tone came where it should: left, right and both.\n";
    case ChannelPattern::Swapped:
      return "The left and right channels are swapped: the left tone came to the right ear.\n"
             "Turn the headphones round (L on the left) or fix the system's channel\n"
             "setting, then start the check-up again.\n";
    case ChannelPattern::Mono:
      return "Every tone came to both ears: the sound is mixed down to mono.\n"
             "Turn off mono audio in the system's accessibility or sound settings,\n"
             "then start the check-up again.\n";
    case ChannelPattern::LeftSilent:
      return "Your left ear heard none of its tones. Many people hear on one side\n"
             "only, and this check-up is for them too: it goes on with the right ear.\n"
             "(If you do hear on the left, check the headphones' left side and\n"
             "start again.)\n";
    case ChannelPattern::RightSilent:
      return "Your right ear heard none of its tones. Many people hear on one side\n"
             "only, and this check-up is for them too: it goes on with the left ear.\n"
             "(If you do hear on the right, check the headphones' right side and\n"
             "start again.)\n";
    case ChannelPattern::Nothing:
      return "No tone was heard. Check that the headphones are plugged in and chosen\n"
             "as the output, and that the volume is up, then start again.\n";
    case ChannelPattern::Unclear: break;
  }
  return "The answers do not tell where the tones went. Check how the headphones\n"
         "are connected and worn (L on the left), then start the check-up again.\n";
}

bool RunsMayFollow(ChannelPattern pattern) {
  return pattern == ChannelPattern::Right || pattern == ChannelPattern::LeftSilent ||
         pattern == ChannelPattern::RightSilent;
}

int RightAnswers(std::span<const AntiphaseAnswer> answers) {
  return int(std::count_if(answers.begin(), answers.end(),
                           [](const AntiphaseAnswer& a) { return a.answer == a.trial.quietest; }));
}

bool HeadphonesPass(std::span<const AntiphaseAnswer> answers) {
  return RightAnswers(answers) >= kAntiphasePassAt;
}

ReactionTime ReactionOf(std::span<const ReactionTrial> trials) {
  std::vector<milliseconds> times;
  for (const ReactionTrial& trial : trials) {
    if (!trial.key) continue;
    const milliseconds after = *trial.key - trial.tone_length;
    if (after >= milliseconds{} && after <= kLongestReaction) times.push_back(after);
  }
  ReactionTime reaction{int(times.size())};
  if (reaction.counted < kFewestReactions) return reaction;
  std::sort(times.begin(), times.end());
  const std::size_t middle = times.size() / 2;
  reaction.median = times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
  reaction.spread = times.back() - times.front();
  return reaction;
}

CatchCounts CountsOf(const std::vector<CatchProbe>& probes, std::span<const milliseconds> keys) {
  std::vector<bool> keyed(probes.size(), false);
  CatchCounts counts;
  for (const milliseconds key : keys) {
    if (const auto probe = ProbeAt(probes, key)) {
      keyed[*probe] = true;
    } else {
      ++counts.keyed_between;
    }
  }
  for (std::size_t i = 0; i < probes.size(); ++i) {
    switch (probes[i].kind) {
      case ProbeKind::Below: counts.missed_below += keyed[i] ? 0 : 1; break;
      case ProbeKind::Above: counts.keyed_above += keyed[i] ? 1 : 0; break;
      case ProbeKind::Silent: counts.keyed_silent += keyed[i] ? 1 : 0; break;
    }
  }
  return counts;
}

Grade GradeOf(const CatchCounts& counts) {
  const int others = counts.missed_below + counts.keyed_above;
  if (counts.keyed_silent == 0 && others <= 1) return Grade::Good;
  if (counts.keyed_silent <= 1 && others <= 2) return Grade::Fair;
  return Grade::Poor;
}

std::string_view NameOf(Grade grade) {
  switch (grade) {
    case Grade::Good: return "good";
    case Grade::Fair: return "fair";
    case Grade::Poor: break;
  }
  return "poor";
}

}  // namespace host
