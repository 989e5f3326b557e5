// The run's clock and its pauses.
#include "platform/host/real_time/run_clock.h"

namespace host {

std::chrono::nanoseconds RunClock::Read() const {
  // A reader on another thread that a pause overtakes between its loads reads
  // again, so that it never takes a pause's length off a time before it.
  for (;;) {
    const std::int64_t held_for = held_for_.load();
    const std::int64_t held_at = held_at_.load();
    if (held_at >= 0) return std::chrono::nanoseconds(held_at);
    const std::chrono::nanoseconds elapsed = Elapsed();
    if (held_at_.load() < 0 && held_for_.load() == held_for) {
      return elapsed - std::chrono::nanoseconds(held_for);
    }
  }
}

void RunClock::Hold() {
  if (Held()) return;
  held_at_.store(ReadNs());
}

void RunClock::HoldFrom(machine::Nanos at) {
  if (Held()) return;
  const machine::Nanos now = ReadNs();
  if (at >= now) return;
  held_for_.store(held_for_.load() + (now - at));
}

void RunClock::Release() {
  const std::int64_t held_at = held_at_.load();
  if (held_at < 0) return;
  held_for_.store(Elapsed().count() - held_at);
  held_at_.store(-1);
}

}  // namespace host
