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
    now_ns += std::max<Nanos>(0, until - clock_.NowNs());
  }
  void Poll(RealTimeCore& core) override {
    while (next_ < steps_.size() && steps_[next_].at <= clock_.NowNs()) steps_[next_++].act(core);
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
};

CoreRun RunOnCore(Nanos late, std::vector<ScriptedFrontend::Step> steps,
                  const std::function<void()>& program) {
  now_ns = 0;
  CoreRun run;
  RunClock clock(&TestTime);
  SpeakerSinks sinks;
  sinks.Add(std::make_unique<HeardSink>(run.heard));
  ScriptedFrontend frontend(clock, late, std::move(steps));
  RealTimeCore core(clock, frontend, sinks);
  machine::RunProgram(core, {}, program);
  run.presented = frontend.presented;
  run.key_times.assign(core.KeyTimes().begin(), core.KeyTimes().end());
  run.end = core.Now();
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
      // Later than that, the program is taken to have been busy meanwhile.
      {3 * kNanosPerMs, 26 * kNanosPerMs},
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
  EXPECT_EQ(run.key_times, (std::vector<Nanos>{30 * kNanosPerMs, 75 * kNanosPerMs}));
  EXPECT_EQ(run.end, 75 * kNanosPerMs);
}

// A browser's clock: real time goes on 100 ns a reading, as the program runs,
// and the clock shows it only in steps of `clock_grain`.
std::atomic<Nanos> clock_grain{1};
std::atomic<long> clock_readings{0};
std::chrono::nanoseconds CoarseTime() {
  // The copies of the old core never ended on a clock that stands still.
  if (++clock_readings > 50'000'000) throw std::logic_error("the program does not go on");
  now_ns += 100;
  const Nanos grain = clock_grain.load();
  return std::chrono::nanoseconds(now_ns.load() / grain * grain);
}

// How long, on the program's time, saving and restoring the screen took, and
// how often the copies touched video memory while the display was drawing.
struct CopyTimes {
  Nanos save = 0;
  Nanos restore = 0;
  std::size_t accesses_while_drawing = 0;
};

CopyTimes TimeTheCopies() {
  CopyTimes times;
  InitScreenToolkit();
  // From the same moment on every host: where a wait was due to end.
  WaitMs(50);
  const Nanos start = machine::AttachedHost().Now();
  SaveScreen(2);
  const Nanos saved = machine::AttachedHost().Now();
  RestoreScreen(2);
  times.save = saved - start;
  times.restore = machine::AttachedHost().Now() - saved;
  times.accesses_while_drawing = machine::Pc().bus.video_accesses_while_drawing;
  return times;
}

TEST(RealTimeCore, TheCopiesSeeTheSameRetracesOnAClockOfAnyResolution) {
  CopyTimes on_pc;
  testing_pc::RunOnPc([&] { on_pc = TimeTheCopies(); });
  // One word a line, about 64 ms each way on the PC.
  ASSERT_GT(on_pc.save, 2000 * Nanos(machine::kLinePeriodNs));
  ASSERT_EQ(on_pc.accesses_while_drawing, 0u);
  struct Case {
    Nanos grain;
    Nanos within;  // of the PC's times
  };
  const Case cases[] = {
      // A fine clock shows the host's own moments between reads too.
      {1, Nanos(machine::kLinePeriodNs)},
      // Chromium's 100 us, Firefox's 1 ms, a 60 Hz frame's, 50 ms: nothing but the bus.
      {100'000, 0},
      {kNanosPerMs, 0},
      {16'666'667, 0},
      {50 * kNanosPerMs, 0},
  };
  for (const Case& c : cases) {
    now_ns = 0;
    clock_grain = c.grain;
    clock_readings = 0;
    RunClock clock(&CoarseTime);
    SpeakerSinks sinks;
    ScriptedFrontend frontend(clock, 0, {});
    RealTimeCore core(clock, frontend, sinks);
    CopyTimes on_core;
    machine::RunProgram(core, {}, [&] { on_core = TimeTheCopies(); });
    const auto where = ::testing::Message() << "a clock in steps of " << c.grain << " ns";
    EXPECT_LE(std::abs(on_core.save - on_pc.save), c.within) << where;
    EXPECT_LE(std::abs(on_core.restore - on_pc.restore), c.within) << where;
    EXPECT_EQ(on_core.accesses_while_drawing, 0u) << where;
    // The copies took the host a moment, not the PC's time: a wait sleeps that.
    EXPECT_LT(now_ns.load() - 50 * kNanosPerMs, on_pc.save) << where;
  }
}

}  // namespace
}  // namespace host
