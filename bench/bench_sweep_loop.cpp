// The shape of a full rising sweep on the headless host: 4000 steps of a wait,
// a tone and a key poll.
#include "bench/bench_timing.h"
#include "platform/host/headless/headless_host.h"

int main() {
  const auto ms = WallMsOfRuns(200, [] {
    host::RunHeadless({}, [] {
      for (int step = 1; step <= 4000; ++step) {
        ToneOn(Word(8 * step));
        WaitMs(20);
        if (KeyWaiting()) break;
      }
      ToneOff();
    });
  });
  ReportSpread("4000 x (ToneOn, WaitMs(20), KeyWaiting), headless", ms, "ms", 50);
}
