// What a listener could hear below the tone: the loudest tick any change of
// divisor above 15 kHz or the tone leaving the band puts below 12 kHz, over
// the rising sweep, and the loudest floor a held tone of either sweep carries
// there, each in dB re the fundamental, rendered at 48 kHz.
#include <cstdio>

#include "bench/bench_timing.h"
#include "tests/tone_analysis.h"

int main() {
  constexpr double kTickGoalDb = -90;
  constexpr double kFloorGoalDb = -100;
  const testing_tone::Loudest tick = testing_tone::LoudestTickAbove15kHz();
  std::printf("the loudest tick at the change to %.0f Hz, of %d changes\n", tick.hz, tick.count);
  const testing_tone::Loudest floor = testing_tone::LoudestFloorOfBothSweeps();
  std::printf("the loudest floor at %.1f Hz, of %d tones\n", floor.hz, floor.count);
  const bool tick_ok = ReportAgainstGoal("tick below 12 kHz at a change above 15 kHz, worst",
                                         tick.db, "dB re tone", kTickGoalDb);
  const bool floor_ok = ReportAgainstGoal("floor of a held tone, both sweeps, worst", floor.db,
                                          "dB re tone", kFloorGoalDb);
  return tick_ok && floor_ok ? 0 : 1;
}
