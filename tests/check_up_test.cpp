// The check-up's plans from a seed, what its answers tell, and its record.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/host/core/check_up_answers.h"
#include "platform/host/core/check_up_plan.h"
#include "platform/host/core/check_up_record.h"
#include "platform/host/core/check_up_runs.h"
#include "platform/host/core/result_line.h"

namespace {

using host::CatchCounts;
using host::ChannelAnswer;
using host::ChannelPattern;
using host::Ear;
using host::Grade;
using host::ProbeKind;
using std::chrono::milliseconds;
using Json = nlohmann::json;

// Checks the check-up's core from seed to written record, with no sound played and no person
// answering. Plans are drawn from fixed seeds and held to their limits, so a failure repeats on
// the next run. Answers, keys and runs are then written out by hand in tables, and the patterns,
// counts, grades and medians made from them are compared with results worked out beforehand. Last,
// Finished builds one check-up whose line is parsed back as JSON; its numbers and the values
// expected of the line must change together.
TEST(CheckUpPlan, OneSeedOneCheckUpOnEveryMachine) {
  // The engine's numbers are the language's own, so this order holds for
  // every compiler, the page's too.
  host::CheckUpRandom first(1);
  host::CheckUpRandom again(1);
  host::CheckUpRandom other(2);
  const auto trials = host::ChannelTrials(first);
  EXPECT_EQ(trials, host::ChannelTrials(again));
  EXPECT_NE(trials, host::ChannelTrials(other));
  for (const Ear ear : {Ear::Left, Ear::Right, Ear::Both}) {
    // Nine trials in all, three for each channel, whatever the order; PatternOf is tested below on
    // the same three of each.
    EXPECT_EQ(std::ranges::count(trials, ear), 3);
  }
  // Many seeds: every channel comes first in some of them.
  std::map<Ear, int> firsts;
  // The seeds are fixed, so this cannot fail by chance on one run and pass on the next. It fails
  // if the order always opens with the same channel, which a listener could learn.
  for (std::uint64_t seed = 0; seed < 60; ++seed) {
    host::CheckUpRandom random(seed);
    ++firsts[host::ChannelTrials(random).front()];
  }
  EXPECT_EQ(firsts.size(), 3u);
}

TEST(CheckUpPlan, AntiphaseTrialsAfterWoodsEtAl) {
  host::CheckUpRandom random(7);
  const auto trials = host::AntiphaseTrials(random);
  ASSERT_EQ(trials.size(), 6u);
  std::map<int, int> quietest;
  for (const auto& trial : trials) {
    EXPECT_GE(trial.quietest, 1);
    EXPECT_LE(trial.quietest, 3);
    EXPECT_GE(trial.antiphase, 1);
    EXPECT_LE(trial.antiphase, 3);
    // One tone is never both the quieter and the inverted one. The two places must differ for a
    // wrong answer to show that the inverted tone was taken for the quiet one.
    EXPECT_NE(trial.quietest, trial.antiphase);
    ++quietest[trial.quietest];
  }
  EXPECT_GT(quietest.size(), 1u);
  // Starts 1500 ms apart with tones of 1000 ms leave 500 ms of silence between them. The trial {3,
  // 2} puts the lower gain on the third tone and the inversion on the second, so swapping the two
  // fields would fail here.
  const std::vector<host::PlannedTone> tones = {
      {milliseconds(0), milliseconds(1000), 200, 1.0, false},
      {milliseconds(1500), milliseconds(1000), 200, 1.0, true},
      {milliseconds(3000), milliseconds(1000), 200, host::kQuieterGain, false},
  };
  EXPECT_EQ(host::AntiphaseTones({3, 2}), tones);
  // The tolerance is tight enough to tell -6 dB from a plain half: a gain of 0.5 is -6.0206 dB and
  // would fail, while about 0.5012 passes.
  EXPECT_NEAR(20 * std::log10(host::kQuieterGain), -6.0, 0.001);
}

TEST(CheckUpPlan, ReactionTonesStopTwoToFiveSecondsIn) {
  for (std::uint64_t seed = 0; seed < 20; ++seed) {
    host::CheckUpRandom random(seed);
    const auto lengths = host::ReactionToneLengths(random);
    ASSERT_EQ(lengths.size(), 5u);
    for (const milliseconds length : lengths) {
      EXPECT_GE(length, milliseconds(2000));
      EXPECT_LE(length, milliseconds(5000));
    }
  }
}

TEST(CheckUpPlan, CatchProbesTwoOfEachApartAndNoneTheOutputCannotPlay) {
  struct Case {
    double median_hz;
    int top_hz;
    int probes;
    bool beyond_output;
  };
  // Two probes of each kind make six. With a median of 21000 the ones below, at 18900, still fit
  // under 22050, so only the two above go and four stay. With 25000 even 0.9 x 25000 = 22500 is
  // too high, which leaves the two silent ones.
  const Case cases[] = {
      {12000, 24000, 6, false},
      {21000, 22050, 4, true},  // 1.1 x 21000 = 23100: left out
      {23000, 22050, 4, true},  // 0.9 x 23000 = 20700 still played
      {25000, 22050, 2, true},  // the silent probes alone
  };
  for (const Case& c : cases) {
    for (std::uint64_t seed = 0; seed < 10; ++seed) {
      host::CheckUpRandom random(seed);
      const host::CatchPlan plan = host::CatchProbes(c.median_hz, c.top_hz, random);
      EXPECT_EQ(int(plan.probes.size()), c.probes) << c.median_hz;
      EXPECT_EQ(plan.beyond_output, c.beyond_output);
      std::map<ProbeKind, int> kinds;
      // Starts at zero, so the first probe's wait is measured from the beginning of the plan and
      // held to the same limits as the later gaps.
      milliseconds end{};
      for (const host::CatchProbe& probe : plan.probes) {
        ++kinds[probe.kind];
        EXPECT_EQ(probe.stop - probe.start, milliseconds(1000));
        // The shortest gap equals the time after a probe's stop in which a key still counts for it
        // (see ProbeAt below). A shorter one would let two probes claim the same key.
        EXPECT_GE(probe.start - end, milliseconds(1500));
        EXPECT_LE(probe.start - end, milliseconds(3500));
        end = probe.stop;
        switch (probe.kind) {
          case ProbeKind::Below: EXPECT_DOUBLE_EQ(*probe.hz, 0.9 * c.median_hz); break;
          case ProbeKind::Above: EXPECT_DOUBLE_EQ(*probe.hz, 1.1 * c.median_hz); break;
          case ProbeKind::Silent: EXPECT_FALSE(probe.hz); break;
        }
        if (probe.hz) {
          EXPECT_LT(*probe.hz, c.top_hz);
        }
      }
      // Looking up a kind that never came adds it with a count of 0, so a missing kind compares as
      // zero. The probes above need no line of their own: the total checked earlier, less these
      // two kinds, fixes their number.
      EXPECT_EQ(kinds[ProbeKind::Silent], 2);
      EXPECT_EQ(kinds[ProbeKind::Below], c.median_hz * 0.9 < c.top_hz ? 2 : 0);
    }
  }
}

// Nine trials: what was answered to left, right and both, three each.
std::vector<host::ChannelTrial> Answered(std::array<ChannelAnswer, 3> left,
                                         std::array<ChannelAnswer, 3> right,
                                         std::array<ChannelAnswer, 3> both) {
  std::vector<host::ChannelTrial> trials;
  for (int i = 0; i < 3; ++i) {
    // Interleaved, as a shuffled order would have them.
    trials.push_back({Ear::Both, both[i]});
    trials.push_back({Ear::Left, left[i]});
    trials.push_back({Ear::Right, right[i]});
  }
  return trials;
}

TEST(CheckUpAnswers, ChannelPatternsToldApartOneSlipForgiven) {
  constexpr auto L = ChannelAnswer::Left;
  constexpr auto R = ChannelAnswer::Right;
  constexpr auto B = ChannelAnswer::Both;
  constexpr auto N = ChannelAnswer::Nothing;
  struct Case {
    std::vector<host::ChannelTrial> trials;
    ChannelPattern pattern;
    bool runs_follow;
  };
  // A channel is judged by two of its three answers: L, R, L still reads as left, and each channel
  // may have its own slip. L, R, B has no two alike, so that row is unclear. A silent side shows
  // in its own trials; the tones on both may then be answered as both or as the other ear alone.
  // No trials at all give unclear too.
  const Case cases[] = {
      {Answered({L, L, L}, {R, R, R}, {B, B, B}), ChannelPattern::Right, true},
      {Answered({L, R, L}, {R, R, N}, {B, B, L}), ChannelPattern::Right, true},
      {Answered({R, R, R}, {L, L, L}, {B, B, B}), ChannelPattern::Swapped, false},
      {Answered({B, B, B}, {B, B, B}, {B, B, B}), ChannelPattern::Mono, false},
      {Answered({B, L, B}, {B, B, R}, {B, B, B}), ChannelPattern::Mono, false},
      {Answered({N, N, N}, {R, R, R}, {R, R, R}), ChannelPattern::LeftSilent, true},
      {Answered({N, N, N}, {R, R, R}, {B, B, R}), ChannelPattern::LeftSilent, true},
      {Answered({L, L, L}, {N, N, N}, {L, L, L}), ChannelPattern::RightSilent, true},
      {Answered({N, N, N}, {N, N, N}, {N, N, N}), ChannelPattern::Nothing, false},
      // Every tone on one side whichever channel played: mono into one ear,
      // or a loose plug; it cannot be told which.
      {Answered({R, R, R}, {R, R, R}, {R, R, R}), ChannelPattern::Unclear, false},
      {Answered({L, R, B}, {R, R, R}, {B, B, B}), ChannelPattern::Unclear, false},
      {{}, ChannelPattern::Unclear, false},
  };
  for (const Case& c : cases) {
    const ChannelPattern pattern = host::PatternOf(c.trials);
    EXPECT_EQ(pattern, c.pattern) << host::NameOf(c.pattern);
    // Runs follow when at least one ear is known to get its own channel: right, or one side
    // silent. Swapped, mono, nothing and unclear stop the check-up, since a result could not be
    // put down to an ear.
    EXPECT_EQ(host::RunsMayFollow(pattern), c.runs_follow) << host::NameOf(c.pattern);
  }
  // A person deaf on one side is told kindly, and the check-up goes on.
  const std::string deaf = host::PatternLines(ChannelPattern::LeftSilent);
  EXPECT_NE(deaf.find("Many people hear on one side"), std::string::npos) << deaf;
  EXPECT_NE(deaf.find("goes on with the right ear"), std::string::npos) << deaf;
  EXPECT_NE(host::PatternLines(ChannelPattern::Swapped).find("start the check-up again"),
            std::string::npos);
}

TEST(CheckUpAnswers, HeadphonesPassAtFiveOfSix) {
  for (int right = 0; right <= 6; ++right) {
    std::vector<host::AntiphaseAnswer> answers;
    for (int i = 0; i < 6; ++i) {
      // The remainders walk both places through 1 to 3 and keep them apart: i = 0 gives {1, 2}, i
      // = 2 gives {3, 1}. A right answer can therefore never equal the antiphase place by
      // accident.
      const host::AntiphaseTrial trial{1 + i % 3, 1 + (i + 1) % 3};
      // The wrong ones answer the antiphase tone, as on loudspeakers.
      answers.push_back({trial, i < right ? trial.quietest : trial.antiphase});
    }
    EXPECT_EQ(host::RightAnswers(answers), right);
    EXPECT_EQ(host::HeadphonesPass(answers), right >= 5) << right;
  }
}

TEST(CheckUpAnswers, ReactionTimeFromTheToneEndEarlyAndLateKeysLeftOut) {
  using ms = milliseconds;
  struct Case {
    std::vector<host::ReactionTrial> trials;
    int counted;
    std::optional<ms> median;
    std::optional<ms> spread;
  };
  // The first row's delays are 300, 250, 400, 300 and 350 ms: the middle one is 300 and the spread
  // is 400 - 250 = 150. The second keeps only 300 and 200 ms, too few for a median or a spread.
  // The last has an even count, 100, 200, 300 and 400, so its median is the mean of the middle
  // two, 250.
  const Case cases[] = {
      {{{ms(2000), ms(2300)},
        {ms(3000), ms(3250)},
        {ms(4000), ms(4400)},
        {ms(2500), ms(2800)},
        {ms(5000), ms(5350)}},
       5,
       ms(300),
       ms(150)},
      // A key before the stop, one 2.5 s late and one missing do not count.
      {{{ms(2000), ms(1900)},
        {ms(3000), ms(5500)},
        {ms(4000), std::nullopt},
        {ms(2500), ms(2800)},
        {ms(5000), ms(5200)}},
       2,
       std::nullopt,
       std::nullopt},
      {{{ms(2000), ms(2200)}, {ms(3000), ms(3400)}, {ms(4000), ms(4300)}, {ms(2500), ms(2600)}},
       4,
       ms(250),
       ms(300)},
  };
  for (const Case& c : cases) {
    const host::ReactionTime time = host::ReactionOf(c.trials);
    EXPECT_EQ(time.counted, c.counted);
    EXPECT_EQ(time.median, c.median);
    EXPECT_EQ(time.spread, c.spread);
  }
}

TEST(CheckUpAnswers, CatchKeysCountedInTheirWindowsAndGraded) {
  using ms = milliseconds;
  const std::vector<host::CatchProbe> probes = {
      {ProbeKind::Below, 9000, ms(2000), ms(3000)},
      {ProbeKind::Silent, {}, ms(6000), ms(7000)},
      {ProbeKind::Above, 11000, ms(9000), ms(10000)},
      {ProbeKind::Below, 9000, ms(13000), ms(14000)},
      {ProbeKind::Above, 11000, ms(17000), ms(18000)},
      {ProbeKind::Silent, {}, ms(21000), ms(22000)},
  };
  // A probe's window takes in its start and runs until 1500 ms after its stop, the end left out:
  // for 2000 to 3000 it is 2000 to 4499. The late part gives the listener time to react.
  EXPECT_EQ(host::ProbeAt(probes, ms(1999)), std::nullopt);
  EXPECT_EQ(host::ProbeAt(probes, ms(2000)), 0u);
  EXPECT_EQ(host::ProbeAt(probes, ms(4499)), 0u);
  EXPECT_EQ(host::ProbeAt(probes, ms(4500)), std::nullopt);
  struct Case {
    std::vector<ms> keys;
    CatchCounts counts;
    Grade grade;
  };
  // The counts are, in order, probes below missed, probes above keyed, silent probes keyed, and
  // keys between windows. The grade isn't their plain sum: {0, 2, 1, 0} is fair while {2, 1, 0, 0}
  // is poor, and keying both silent probes is poor even with nothing else wrong. Keys at 5000 and
  // 12000 fall after the windows that end at 4500 and 11500.
  const Case cases[] = {
      {{ms(2400), ms(13500)}, {0, 0, 0, 0}, Grade::Good},
      {{ms(2400), ms(2600), ms(14900)}, {0, 0, 0, 0}, Grade::Good},  // two keys, one probe
      {{ms(2400)}, {1, 0, 0, 0}, Grade::Good},
      {{ms(2400), ms(9900)}, {1, 1, 0, 0}, Grade::Fair},
      {{ms(2400), ms(13500), ms(6500)}, {0, 0, 1, 0}, Grade::Fair},
      {{ms(2400), ms(6500)}, {1, 0, 1, 0}, Grade::Fair},
      {{ms(2400), ms(13500), ms(6500), ms(9200), ms(17100)}, {0, 2, 1, 0}, Grade::Fair},
      {{}, {2, 0, 0, 0}, Grade::Fair},
      {{ms(9200)}, {2, 1, 0, 0}, Grade::Poor},
      {{ms(2400), ms(13500), ms(6500), ms(21500)}, {0, 0, 2, 0}, Grade::Poor},
      {{ms(6500), ms(9200)}, {2, 1, 1, 0}, Grade::Poor},
      // Between windows: kept, not graded.
      {{ms(2400), ms(13500), ms(5000), ms(12000)}, {0, 0, 0, 2}, Grade::Good},
  };
  for (const Case& c : cases) {
    const CatchCounts counts = host::CountsOf(probes, c.keys);
    EXPECT_EQ(counts, c.counts) << c.keys.size();
    EXPECT_EQ(host::GradeOf(counts), c.grade) << host::NameOf(c.grade);
  }
}

TEST(CheckUpRuns, ThreeRunsAMedianAndAtMostTwoMore) {
  struct Case {
    std::vector<double> hz;
    std::optional<double> usual_spread;
    std::optional<host::EarRuns> runs;
    bool another;
  };
  // EarRuns holds a median and a range, and there is none before three runs. From four runs on,
  // the expected values are those of the three closest together: 12000, 12100 and 12250 give 12100
  // and 250, with 13500 left out. Where two such groups tie at 1500, the lower one is taken. Five
  // runs end the matter however far apart they lie.
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt, true},
      {{12000, 12200}, std::nullopt, std::nullopt, true},
      {{12000, 12300, 12100}, std::nullopt, host::EarRuns{12100, 300}, false},
      {{12000, 12500, 12100}, std::nullopt, host::EarRuns{12100, 500}, true},
      // The person's own spread, once the history has one, asks for more.
      {{12000, 12300, 12100}, 100.0, host::EarRuns{12100, 300}, true},
      {{12000, 12300, 12100}, 200.0, host::EarRuns{12100, 300}, false},
      // A fourth run outvotes the outlier.
      {{12000, 13500, 12100, 12250}, std::nullopt, host::EarRuns{12100, 250}, false},
      {{12000, 13500, 12500, 11000}, std::nullopt, host::EarRuns{12000, 1500}, true},
      {{12000, 13500, 12500, 11000, 14500}, std::nullopt, host::EarRuns{12000, 1500}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::EarRunsOf(c.hz), c.runs) << c.hz.size();
    EXPECT_EQ(host::WantsAnotherRun(c.hz, c.usual_spread), c.another) << c.hz.size();
  }
}

TEST(CheckUpRuns, CorrectedHzTakesTheSweepsRateAcrossItsChange) {
  struct Case {
    double output_hz;
    milliseconds reaction;
    double corrected;
  };
  // The sweep rises at 400 Hz/s up to 14000 Hz and at 80 Hz/s above it, and the reaction time is
  // walked back along it. From 14040, 0.5 s at 80 Hz/s reaches 14000, and the remaining 1 s at 400
  // Hz/s reaches 13600.
  const Case cases[] = {
      {10000, milliseconds(300), 9880},    // 400 Hz/s
      {16000, milliseconds(500), 15960},   // 80 Hz/s
      {14040, milliseconds(1500), 13600},  // 0.5 s above the change, 1 s below
      {14000, milliseconds(250), 13900},   // at the change: the rate below it
      {100, milliseconds(400), 0},         // never below the sweep's floor
      {12000, milliseconds(0), 12000},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(host::CorrectedHz(c.output_hz, c.reaction), c.corrected, 1e-9) << c.output_hz;
  }
}

machine::SpeakerEvent Tone(machine::Nanos at, double hz) {
  // The speaker takes a timer divisor, not a frequency. Zero stands for silence and is kept out of
  // the division.
  return {at, hz == 0 ? 0u : std::uint32_t(std::lround(machine::kTimerHz / hz))};
}

TEST(CheckUpRuns, OnlyARisingSweepStoppedByAKeyCounts) {
  constexpr machine::Nanos kS = 1'000'000'000;
  host::RunRecord run;
  run.shown = host::ShownResult{{1, 32000}, 1 * kS, 8000, "You ended at 8000", 9 * kS, {}};
  run.tones = {Tone(2 * kS, 4000), Tone(4 * kS, 8000), Tone(6 * kS, 0)};
  run.key_times = {5 * kS};
  run.output_latency = std::chrono::seconds(2);
  // The key at 5 s heard what left the speaker at 3 s.
  ASSERT_TRUE(host::CountedHz(run));
  // The tone set at 2 s was still playing at 3 s, so 4000 counts and not the 8000 on the screen.
  // The divisor is a whole number: 1193182 / 4000 = 298.3 becomes 298, which sounds at about 4004
  // Hz, hence the tolerance of 5.
  EXPECT_NEAR(*host::CountedHz(run), 4000, 5);  // the PIT's nearest

  host::RunRecord falling = run;
  falling.shown->sweep = {32000, 1};
  // A result equal to the sweep's end means the sweep ran out, so the key marks no limit of
  // hearing.
  host::RunRecord to_the_end = run;
  to_the_end.shown->result_hz = 32000;
  host::RunRecord quit = run;
  quit.shown.reset();
  for (const auto& other : {falling, to_the_end, quit}) EXPECT_FALSE(host::CountedHz(other));
}

host::CheckUpRecord Finished() {
  using ms = milliseconds;
  host::CheckUpRecord record;
  record.id = host::CheckUpId(0xc0ffee);
  record.ended = std::chrono::sys_days{std::chrono::year{2027} / 1 / 4} + std::chrono::hours(9);
  record.complete = true;
  record.top_hz = 24000;
  for (const Ear ear : {Ear::Left, Ear::Right, Ear::Both}) {
    for (int i = 0; i < 3; ++i) {
      record.channels.push_back({ear, ear == Ear::Left    ? ChannelAnswer::Left
                                      : ear == Ear::Right ? ChannelAnswer::Right
                                                          : ChannelAnswer::Both});
    }
  }
  // The first answer names the antiphase tone, the other five the quietest, so the record sits
  // exactly on the pass mark.
  for (int i = 0; i < 6; ++i) record.headphones.push_back({{1, 2}, i == 0 ? 2 : 1});
  record.reaction = {{ms(2000), ms(2300)},
                     {ms(3000), ms(3250)},
                     {ms(4000), ms(4400)},
                     {ms(2500), ms(2800)},
                     {ms(5000), ms(5350)}};
  host::CheckUpEar left{Ear::Left, {15000, 15100, 15040}};
  // 13536 is 0.9 x 15040, the median of the runs above. The key at 2500 answers the probe below,
  // the one at 5100 falls in the silent probe: one fault of that kind, which grades as fair.
  left.catch_plan = host::CatchPlan{
      {{ProbeKind::Below, 13536, ms(2000), ms(3000)}, {ProbeKind::Silent, {}, ms(5000), ms(6000)}},
      false};
  left.catch_keys = {ms(2500), ms(5100)};
  // A single run, no probes and no keys: an ear left part way.
  host::CheckUpEar right{Ear::Right, {14000}};
  record.ears = {left, right};
  return record;
}

TEST(CheckUpRecord, OneLineWithEachStepEachEarAndTheSetup) {
  host::RecordSource source{host::HostKind::Terminal, host::RecordAudio::SoundCard, "WH-1000XM4"};
  const std::string text = host::CheckUpLine(Finished(), source);
  ASSERT_EQ(text.back(), '\n');
  // The newline ends the record and may not occur inside it, since a results file holds one record
  // a line.
  ASSERT_EQ(std::ranges::count(text, '\n'), 1);
  const Json line = Json::parse(text);
  EXPECT_EQ(line["kind"], "check_up");
  EXPECT_EQ(line["outcome"], "check_up");
  // The id is padded to 16 hexadecimal digits, the full width of a 64-bit number.
  EXPECT_EQ(line["id"], "0000000000c0ffee");
  EXPECT_EQ(line["time"], "2027-01-04T09:00:00Z");
  EXPECT_EQ(line["complete"], true);
  EXPECT_EQ(line["channels"]["outcome"], "right");
  EXPECT_EQ(line["channels"]["trials"].size(), 9u);
  EXPECT_EQ(line["channels"]["trials"][0], (Json{{"played", "left"}, {"answer", "left"}}));
  EXPECT_EQ(line["headphones"]["outcome"], "pass");
  EXPECT_EQ(line["headphones"]["right"], 5);
  EXPECT_EQ(line["headphones"]["trials"][0],
            (Json{{"quietest", 1}, {"antiphase", 2}, {"answer", 2}}));
  EXPECT_EQ(line["reaction"]["median_ms"], 300);
  EXPECT_EQ(line["reaction"]["spread_ms"], 150);
  EXPECT_EQ(line["reaction"]["counted"], 5);
  const Json& left = line["ears"][0];
  EXPECT_EQ(left["ear"], "left");
  EXPECT_EQ(left["runs"], (Json{15000, 15100, 15040}));
  EXPECT_EQ(left["median_hz"], 15040);
  EXPECT_EQ(left["range_hz"], 100);
  // The reaction median of 300 ms takes 0.3 x 80 = 24 Hz off the median of 15040.
  EXPECT_EQ(left["corrected_hz"], 15016);  // 0.3 s at 80 Hz/s
  EXPECT_EQ(
      left["counts"],
      (Json{{"missed_below", 0}, {"keyed_above", 0}, {"keyed_silent", 1}, {"keyed_between", 0}}));
  EXPECT_EQ(left["grade"], "fair");
  EXPECT_EQ(left["beyond_output"], false);
  EXPECT_EQ(left["probes"][1],
            (Json{{"kind", "silent"}, {"hz", nullptr}, {"start_ms", 5000}, {"stop_ms", 6000}}));
  // An ear part way: what it has, and nulls for what it has not.
  const Json& right = line["ears"][1];
  // Braces around one number make a JSON array of one, not the number itself. The outer
  // parentheses keep commas inside braces from splitting the macro's arguments.
  EXPECT_EQ(right["runs"], (Json{14000}));
  // The fields must be there and hold null: looking up a missing key in a const JSON object is
  // undefined in this library.
  for (const char* field : {"median_hz", "range_hz", "corrected_hz", "counts", "grade"}) {
    EXPECT_TRUE(right[field].is_null()) << field;
  }
  EXPECT_EQ(line["top_hz"], 24000);
  EXPECT_EQ(line["setup"], "WH-1000XM4");
  EXPECT_EQ(line["host"], "terminal");
  EXPECT_EQ(line["audio"], "sound_card");
  EXPECT_EQ(line["schema"], host::kResultSchema);
}

TEST(CheckUpRecord, LeftPartWayItKeepsWhatWasDoneAndSaysSo) {
  host::CheckUpRecord record = Finished();
  record.complete = false;
  // Four trials leave one channel not played at all, so the outcome is null while the answers
  // given are kept.
  record.channels.resize(4);
  record.headphones.clear();
  record.reaction.clear();
  record.ears.clear();
  record.top_hz = 0;
  const Json line = Json::parse(host::CheckUpLine(record));
  EXPECT_EQ(line["complete"], false);
  EXPECT_TRUE(line["channels"]["outcome"].is_null());
  EXPECT_EQ(line["channels"]["trials"].size(), 4u);
  EXPECT_TRUE(line["headphones"]["outcome"].is_null());
  EXPECT_TRUE(line["reaction"]["median_ms"].is_null());
  // Ears not reached give an empty array, not null, so a reader can loop over them without a
  // check.
  EXPECT_EQ(line["ears"], Json::array());
  EXPECT_TRUE(line["top_hz"].is_null());
  EXPECT_TRUE(line["setup"].is_null());
  EXPECT_EQ(line["host"], "headless");
}

TEST(CheckUpRecord, EachRunNamesItsCheckUp) {
  host::RunRecord run;
  host::RecordSource source;
  EXPECT_TRUE(Json::parse(host::ResultLine(run, {}, source))["check_up"].is_null());
  // The run carries the same text as the check-up's own id, which is what ties the two records
  // together.
  source.check_up = host::CheckUpId(0xc0ffee);
  EXPECT_EQ(Json::parse(host::ResultLine(run, {}, source))["check_up"], "0000000000c0ffee");
}

}  // namespace
