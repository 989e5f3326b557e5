// The real-clock core on a clock of the test's own: the waits that absorb a
// host's lateness, presenting at most once a frame and only on a change,
// pausing, and when keys arrived.
#include "platform/host/real_time/real_time_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/host/core/run_record.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "tests/headless_fixture.h"

namespace host {
namespace {

using machine::kNanosPerMs;
using machine::Nanos;
using machine::SpeakerEvent;

// The test's time: each test runs in a process of its own.
std::atomic<Nanos> now_ns{0};
std::chrono::nanoseconds TestTime() { return std::chrono::nanoseconds(now_ns.load()); }

class HeardSink final : public SpeakerSink {
 public:
  explicit HeardSink(std::vector<SpeakerEvent>& heard) : heard_(heard) {}
  void Play(const SpeakerEvent& event) override { heard_.push_back(event); }

 private:
  std::vector<SpeakerEvent>& heard_;
};

// A frontend that wakes `late` after each deadline and does, at given times,
// what a user would: type a key, or pause for a while.
class ScriptedFrontend final : public RealTimeFrontend {
 public:
  struct Step {
    Nanos at;
    std::function<void(RealTimeCore&)> act;
  };
  ScriptedFrontend(const RunClock& clock, Nanos late, std::vector<Step> steps)
      : clock_(clock), late_(late), steps_(std::move(steps)) {}

  void Present(const Screen& screen) override { presented.push_back(screen.at); }
  // The steps and the deadline are on the core's clock, which a pause holds.
  void Await(Nanos deadline) override {
    if (++awaits_ > kMostAwaits) throw std::logic_error("the run does not go on");
    const Nanos next = next_ < steps_.size() ? steps_[next_].at : kNoDeadline;
    if (std::min(deadline, next) >= kNoDeadline) throw std::logic_error("a wait for nothing");
    const Nanos until = deadline <= next ? deadline + late_ : next;
    now_ns += std::max<Nanos>(0, until - clock_.ReadNs());
  }
  void Poll(RealTimeCore& core) override {
    while (next_ < steps_.size() && steps_[next_].at <= clock_.ReadNs()) steps_[next_++].act(core);
  }

  std::vector<Nanos> presented;

 private:
  static constexpr int kMostAwaits = 100'000;
  const RunClock& clock_;
  Nanos late_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  int awaits_ = 0;
};

struct CoreRun {
  std::vector<SpeakerEvent> heard;
  std::vector<Nanos> presented;
  std::vector<Nanos> key_times;
  Nanos end = 0;
  Nanos clock_at_end = 0;  // the run's clock, the core's lateness not taken off
  host::RunRecord record;
};

CoreRun RunOnCore(Nanos late, std::vector<ScriptedFrontend::Step> steps,
                  const std::function<void()>& program) {
  now_ns = 0;
  CoreRun run;
  RunClock clock(&TestTime);
  SinkFanOut sinks;
  sinks.Add(std::make_unique<HeardSink>(run.heard));
  ScriptedFrontend frontend(clock, late, std::move(steps));
  RealTimeCore core(clock, frontend, sinks);
  machine::RunProgram(core, {}, program);
  run.presented = frontend.presented;
  run.key_times = core.KeyTimes();
  run.end = core.Now();
  run.clock_at_end = clock.ReadNs();
  run.record = core.Record({}, 0);
  return run;
}

TEST(RealTimeCore, AWaitThatFollowsAtOnceStartsWhereTheLastWasDue) {
  struct Case {
    Nanos late;
    Nanos tone_at;  // after two waits of 10 ms
  };
  const Case cases[] = {
      {0, 20 * kNanosPerMs},
      // Woken late each time, by less than the catch-up window: the lateness
      // is neither added up nor seen, the tone is stamped where the wait was due.
      {1 * kNanosPerMs, 20 * kNanosPerMs},
      {kCatchUpWindow - 1, 20 * kNanosPerMs},
      // Later, short of a stall, the lateness is absorbed all the same and
      // the program catches up; a stall holds the clock at the deadline.
      {3 * kNanosPerMs, 20 * kNanosPerMs},
      {30 * kNanosPerMs, 20 * kNanosPerMs},
      {150 * kNanosPerMs, 20 * kNanosPerMs},
  };
  for (const Case& c : cases) {
    const CoreRun run = RunOnCore(c.late, {}, [] {
      WaitMs(10);
      WaitMs(10);
      ToneOn(1000);
      ToneOff();
    });
    ASSERT_FALSE(run.heard.empty()) << c.late;
    EXPECT_EQ(run.heard.front().at, c.tone_at) << "woken late by " << c.late << " ns";
  }
}

// A sweep's pace is the program's whatever the host's wake-ups: a late wake
// is absorbed (the waits after it fall due at once), a stall held, and every
// step starts on the 20 ms grid.
TEST(RealTimeCore, ASweepsStepsStayOnTheirGridHoweverLateTheWakes) {
  constexpr int kSteps = 50;
  constexpr Nanos kStep = 20 * kNanosPerMs;
  struct Case {
    Nanos late;
    bool held;  // a stall: the clock stands at the deadline
  };
  const Case cases[] = {{0, false},
                        {kCatchUpWindow + 1, false},
                        {30 * kNanosPerMs, false},
                        {Nanos(kStalledBeyond.count()), false},
                        {150 * kNanosPerMs, true},
                        {2000 * kNanosPerMs, true}};
  for (const Case& c : cases) {
    const CoreRun run = RunOnCore(c.late, {}, [] {
      for (int i = 0; i < kSteps; ++i) {
        ToneOn(1000 + 8 * i);
        WaitMs(20);
      }
      ToneOff();
    });
    ASSERT_EQ(run.heard.size(), std::size_t(kSteps + 1)) << c.late;
    for (int i = 0; i <= kSteps; ++i) {
      EXPECT_EQ(run.heard[i].at, i * kStep) << "step " << i << ", woken late by " << c.late;
    }
    EXPECT_EQ(run.end, kSteps * kStep) << c.late;
    // Absorbed: the clock ran on by the last wake's lateness. Held: it did not.
    if (c.held) {
      EXPECT_EQ(run.clock_at_end, run.end) << c.late;
    } else {
      EXPECT_LE(run.clock_at_end - run.end, c.late) << c.late;
    }
  }
}

TEST(RealTimeCore, TheScreenIsPresentedAtMostOnceAFrameAndOnlyWhenItChanged) {
  const CoreRun run = RunOnCore(0, {}, [] {
    for (int i = 0; i < 100; ++i) {
      PutText("x");
      WaitMs(1);
    }
    WaitMs(500);  // nothing changes meanwhile
  });
  ASSERT_GE(run.presented.size(), 2u);
  for (std::size_t i = 1; i < run.presented.size(); ++i) {
    EXPECT_GE(run.presented[i] - run.presented[i - 1], machine::kFramePeriod) << i;
  }
  // The last change, at 99 ms, is shown within a frame; then nothing more.
  EXPECT_LE(run.presented.back(), 99 * kNanosPerMs + machine::kFramePeriod);
  EXPECT_LE(run.presented.size(), std::size_t(100 * kNanosPerMs / machine::kFramePeriod) + 2);
}

TEST(RealTimeCore, APauseHoldsTheClockAndSilencesTheSpeakerUntilResumed) {
  const Nanos paused_for = 10'000 * kNanosPerMs;
  const CoreRun run = RunOnCore(0,
                                {{50 * kNanosPerMs,
                                  [&](RealTimeCore& core) {
                                    core.Pause();
                                    EXPECT_TRUE(core.Paused());
                                    now_ns += paused_for;  // the process was stopped
                                    EXPECT_EQ(core.Now(), 50 * kNanosPerMs);
                                    core.Resume();
                                  }}},
                                [] {
                                  ToneOn(1000);
                                  WaitMs(100);
                                  ToneOff();
                                });
  ASSERT_EQ(run.heard.size(), 4u);
  const std::uint32_t divisor = run.heard[0].divisor;
  EXPECT_NE(divisor, 0u);
  EXPECT_EQ(run.heard[0], (SpeakerEvent{0, divisor}));
  EXPECT_EQ(run.heard[1], (SpeakerEvent{50 * kNanosPerMs, 0}));
  EXPECT_EQ(run.heard[2], (SpeakerEvent{50 * kNanosPerMs, divisor}));
  // The tone plays its 100 ms of the program's time, the pause left out.
  EXPECT_EQ(run.heard[3], (SpeakerEvent{100 * kNanosPerMs, 0}));
  EXPECT_EQ(run.end, 100 * kNanosPerMs);
}

// A stop the program learns of only when it goes on (SIGSTOP, then fg) holds
// the clock from the last deadline met before it: the step in which it came
// lasts its own length, as after a pause, not the stop's too.
TEST(RealTimeCore, AStopLearnedOfAtItsEndIsHeldFromTheLastDeadlineMet) {
  const Nanos stopped_for = 2000 * kNanosPerMs;
  struct Case {
    const char* what;
    std::function<void(RealTimeCore&)> at_15_ms;
    Nanos second_step_at;
  };
  const Case cases[] = {
      {"SIGSTOP, then SIGCONT",
       [&](RealTimeCore& core) {
         now_ns += stopped_for;
         core.HoldFromLastDeadline();
       },
       20 * kNanosPerMs},
      {"Ctrl-Z, then fg",
       [&](RealTimeCore& core) {
         core.Pause();
         now_ns += stopped_for;
         core.Resume();
       },
       20 * kNanosPerMs},
      // Seen at the wake as a stall, and held there.
      {"a stop that nothing held", [&](RealTimeCore&) { now_ns += stopped_for; }, 20 * kNanosPerMs},
  };
  for (const Case& c : cases) {
    const CoreRun run = RunOnCore(0, {{15 * kNanosPerMs, c.at_15_ms}}, [] {
      ToneOn(1000);
      WaitMs(10);
      ToneOn(2000);
      WaitMs(10);
      ToneOn(3000);
      ToneOff();
    });
    const auto third = std::find_if(run.heard.begin(), run.heard.end(), [&](const SpeakerEvent& e) {
      return e.divisor != 0 && e.divisor < run.heard[0].divisor * 2 / 5;
    });
    ASSERT_NE(third, run.heard.end()) << c.what;
    EXPECT_EQ(third->at, c.second_step_at) << c.what;
  }
}

TEST(RealTimeCore, KeysAreTimedAsTheyArrive) {
  const CoreRun run = RunOnCore(0,
                                {{30 * kNanosPerMs,
                                  [](RealTimeCore& core) {
                                    core.Type({'a', 0x1E});
                                  }},
                                 {75 * kNanosPerMs,
                                  [](RealTimeCore& core) {
                                    core.Type({'b', 0x30});
                                  }}},
                                [] {
                                  GetKey();
                                  WaitMs(20);
                                  GetKey();
                                });
  // No sweep was seen: the last key is the one a sweep would start with.
  EXPECT_EQ(run.key_times, (std::vector<Nanos>{75 * kNanosPerMs}));
  EXPECT_EQ(run.end, 75 * kNanosPerMs);
}

ScriptedFrontend::Step KeyAt(Nanos at, char ch) {
  return {at, [ch](RealTimeCore& core) { core.Type({Byte(ch), 0}); }};
}

// The whole hearing test with a key typed ahead of its sweep and a flood of
// keys during it: what is kept is the typed-ahead key and the first in the
// sweep, which the record names, and no more however many are typed.
TEST(RealTimeCore, OnlyTheKeysTheRecordMayNameAreKept) {
  std::vector<ScriptedFrontend::Step> steps = {KeyAt(1900 * kNanosPerMs, '1')};
  const Nanos first_in_sweep = 2500 * kNanosPerMs + 300'000;
  for (int i = 0; i < 5000; ++i) steps.push_back(KeyAt(first_in_sweep + i * 1000, 'x'));
  steps.push_back(KeyAt(4500 * kNanosPerMs, 'y'));
  const CoreRun run = RunOnCore(0, std::move(steps), ProgramMain);
  EXPECT_EQ(run.key_times, (std::vector<Nanos>{1900 * kNanosPerMs, first_in_sweep}));
  ASSERT_TRUE(run.record.shown);
  EXPECT_EQ(StoppingKey(*run.record.shown, run.record.tones, run.record.key_times), first_in_sweep);
}

// A key that comes with a wake just after a step's end, however late the
// wake, stops the sweep at that end, on the program's clock: the record names
// it, and the tone it heard, not the key that started the sweep. A key before
// the end keeps its own time.
TEST(RealTimeCore, AKeyJustAfterAStepIsTheOneThatStoppedTheSweep) {
  for (const Nanos late : {Nanos(0), Nanos(300'000), Nanos(1'000'000), kCatchUpWindow - 1,
                           30 * kNanosPerMs, 150 * kNanosPerMs}) {
    // Over one step of 20 ms, in steps of a quarter of a millisecond.
    for (Nanos offset = 0; offset < 20 * kNanosPerMs; offset += kNanosPerMs / 4) {
      const Nanos key_at = 2500 * kNanosPerMs + offset;
      const CoreRun run = RunOnCore(
          late,
          {KeyAt(2000 * kNanosPerMs, '1'), KeyAt(key_at, 'x'), KeyAt(5000 * kNanosPerMs, 'y')},
          ProgramMain);
      ASSERT_TRUE(run.record.shown) << late << " " << offset;
      const auto key = StoppingKey(*run.record.shown, run.record.tones, run.record.key_times);
      ASSERT_TRUE(key) << "late " << late << ", key at +" << offset;
      // Just before the step's end when it came with the wake.
      EXPECT_GE(*key, key_at - late - 1) << "late " << late << ", key at +" << offset;
      EXPECT_LE(*key, key_at + late) << "late " << late << ", key at +" << offset;
      EXPECT_TRUE(ToneAt(run.record.tones, *key)) << "late " << late << ", key at +" << offset;
    }
  }
}

}  // namespace
}  // namespace host
