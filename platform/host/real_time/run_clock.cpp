// The run's clock and its pauses.
#include "platform/host/real_time/run_clock.h"

namespace host {

std::chrono::nanoseconds RunClock::Now() const {
  // A reader that meets Release between its loads sees the held time or the
  // clock gone on from it: never a time before it.
  const std::int64_t held_at = held_at_.load();
  if (held_at >= 0) return std::chrono::nanoseconds(held_at);
  return Elapsed() - std::chrono::nanoseconds(held_for_.load());
}

void RunClock::Hold() {
  if (Held()) return;
  held_at_.store(Now().count());
}

void RunClock::Release() {
  const std::int64_t held_at = held_at_.load();
  if (held_at < 0) return;
  held_for_.store(Elapsed().count() - held_at);
  held_at_.store(-1);
}

}  // namespace host
