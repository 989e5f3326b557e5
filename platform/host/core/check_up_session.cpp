// The check-up's steps in order.
#include "platform/host/core/check_up_session.h"

#include <cstdio>

#include "platform/host/core/check_up_runs.h"
#include "platform/host/core/result_line.h"

namespace host {

namespace {

// Which ears the runs test, from step 1's pattern and step 2's outcome.
std::vector<Ear> EarsOf(ChannelPattern pattern, bool headphones) {
  // A failed headphone check outranks the channel pattern: even with one side silent, both ears
  // are then tested together as a single entry.
  if (!headphones) return {Ear::Both};
  if (pattern == ChannelPattern::LeftSilent) return {Ear::Right};
  if (pattern == ChannelPattern::RightSilent) return {Ear::Left};
  return {Ear::Left, Ear::Right};
}

// False when the person left.
bool Channels(CheckUpHost& host, CheckUpRandom& random, CheckUpRecord& record) {
  host.Say(
      "Step 1 of 5: which ear? Answer each tone with L (left), R (right),\n"
      "B (both) or N (nothing heard).\n");
  for (const Ear played : ChannelTrials(random)) {
    const auto answer = host.AskChannel(played);
    if (!answer) return false;
    // Pushed only once answered, so leaving part way keeps the earlier trials and drops the open
    // one.
    record.channels.push_back({played, *answer});
  }
  return true;
}

bool Headphones(CheckUpHost& host, CheckUpRandom& random, CheckUpRecord& record) {
  host.Say(
      "Step 2 of 5: headphones. Each time three low tones play: press 1, 2\n"
      "or 3 for the quietest.\n");
  for (const AntiphaseTrial& trial : AntiphaseTrials(random)) {
    const auto answer = host.AskQuietest(AntiphaseTones(trial));
    if (!answer) return false;
    record.headphones.push_back({trial, *answer});
  }
  return true;
}

bool Reaction(CheckUpHost& host, CheckUpRandom& random, CheckUpRecord& record) {
  host.Say("Step 3 of 5: your reaction time. Press Space the moment each tone stops.\n");
  for (const milliseconds length : ReactionToneLengths(random)) {
    const auto keyed = host.TimeReaction(length);
    // Two optionals, two meanings: an empty keyed means the person left, while an empty keyed->key
    // is a tone that got no key press, which is recorded like any other trial.
    if (!keyed) return false;
    record.reaction.push_back({length, keyed->key});
  }
  return true;
}

bool OneEar(CheckUpHost& host, CheckUpRandom& random, CheckUpRecord& record, Ear ear) {
  // Added before the first run, so an ear left part way stays in the record with whatever runs it
  // has. The reference below holds only while nothing else is pushed to record.ears.
  record.ears.push_back({ear, {}});
  CheckUpEar& runs = record.ears.back();
  const std::string name(RecordEarName(ear));
  host.Say("Step 4 of 5, " + name +
           ": three rising sweeps. At the menu press 1, and press Space\n"
           "the moment the tone is gone.\n");
  // Asked afresh after each run. With 9000, 9100 and 9900 Hz the range is 900, over 400, so a
  // fourth is wanted; if that gives 9150, the closest three span 150 Hz and the loop ends, unless
  // the usual spread is under 75 Hz.
  while (WantsAnotherRun(runs.output_hz, host.UsualSpreadHz())) {
    if (runs.output_hz.size() >= std::size_t(kRunsPerEar)) {
      host.Say("Those runs were far apart: one more, please.\n");
    }
    const auto run = host.Run(ear);
    if (!run) return false;
    // A run that does not count adds nothing to output_hz, so it uses up none of the five; such
    // runs can repeat until the person declines.
    if (const auto hz = CountedHz(*run)) {
      runs.output_hz.push_back(*hz);
    } else {
      host.Say("That run does not count: only a rising sweep stopped by a key does.\n");
      if (!host.RunAgain()) return false;
    }
  }
  host.Say("Step 5 of 5, " + name +
           ": press Space whenever you hear a tone. Some are hard to\n"
           "hear and some are silent: only press for a tone you hear.\n");
  // The loop ends only with at least kRunsPerEar runs, so EarRunsOf has a value here. The plan is
  // stored before it is played: leaving during the probes keeps the plan with no keys.
  runs.catch_plan = CatchProbes(EarRunsOf(runs.output_hz)->median_hz, host.TopHz(), random);
  const auto keys = host.PlayProbes(ear, *runs.catch_plan);
  if (!keys) return false;
  runs.catch_keys = *keys;
  return true;
}

}  // namespace

std::string CheckUpIntro() {
  return "The check-up takes about 15 minutes. Have ready: headphones on (L on\n"
         "the left), a quiet room, and the system volume set and left alone.\n"
         "Esc between steps leaves it; what was done is kept.\n";
}

void RunCheckUp(CheckUpHost& host, std::uint64_t seed, CheckUpRecord& record) {
  // Clears whatever the caller had in the record, so a host must set ended after this call, not
  // before.
  record = CheckUpRecord{};
  record.id = CheckUpId(seed);
  record.top_hz = host.TopHz();
  // One generator is handed through the steps in turn, so an added, removed or reordered draw
  // changes the later trials that the same seed gives.
  CheckUpRandom random(seed);
  host.Say(CheckUpIntro());
  if (!Channels(host, random, record)) return;
  const ChannelPattern pattern = PatternOf(record.channels);
  host.Say(PatternLines(pattern));
  // Ends the check-up although the person did not leave; the record stays incomplete, with only
  // the channel answers.
  if (!RunsMayFollow(pattern)) return;
  if (!Headphones(host, random, record)) return;
  const bool headphones = HeadphonesPass(record.headphones);
  if (!headphones) {
    host.Say(
        "That sounded like loudspeakers, not headphones: the check-up goes on\n"
        "with both ears together, and its result is marked so.\n");
  }
  if (!Reaction(host, random, record)) return;
  for (const Ear ear : EarsOf(pattern, headphones)) {
    if (!OneEar(host, random, record, ear)) return;
  }
  // Reached only when every ear has finished both its runs and its probes; each earlier return
  // leaves this false.
  record.complete = true;
  host.Say(ResultLines(record));
}

std::string ResultLines(const CheckUpRecord& record) {
  std::string lines;
  const ReactionTime reaction = ReactionOf(record.reaction);
  for (const CheckUpEar& ear : record.ears) {
    const auto runs = EarRunsOf(ear.output_hz);
    // An ear with fewer than three counted runs, or one that never got to the catch trials, has no
    // line.
    if (!runs || !ear.catch_plan) continue;
    char line[160];
    std::snprintf(line, sizeof line, "%s: %.0f Hz (runs within %.0f Hz)",
                  std::string(RecordEarName(ear.ear)).c_str(), runs->median_hz, runs->range_hz);
    lines += line;
    const CatchCounts counts = CountsOf(ear.catch_plan->probes, ear.catch_keys);
    lines += ", trust: " + std::string(NameOf(GradeOf(counts))) + "\n";
    // On a line of its own: the first stays within 80 columns.
    if (reaction.median) {
      // For example, a median of 14040 Hz and a reaction of 750 ms: 0.5 s covers the 40 Hz above
      // the knee at 80 Hz a second, the other 0.25 s takes 100 Hz at 400, which leaves 13900 Hz.
      std::snprintf(line, sizeof line, "  (about %.0f Hz less your reaction time)\n",
                    CorrectedHz(runs->median_hz, *reaction.median));
      lines += line;
    }
    if (ear.catch_plan->beyond_output) {
      lines += "  (at the edge of what the output can play: the ear may hear higher)\n";
    }
  }
  return lines;
}

}  // namespace host
