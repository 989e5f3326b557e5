// How late what was due came, one rule for every place that judges it: the
// program's waits (a wake short of a stall is absorbed, the program's time
// kept on its deadlines so that the waits after it fall due at once and it
// catches up; a stall holds the clock, as a stop does), the sound card's
// callbacks (a device that ran dry for longer than what it held is a gap) and
// the mapping of the host's clock onto the card's (an error this large is no
// drift but a stall, mapped afresh). The sinks are handed events up to the
// stall's bound in the past.
#pragma once

#include <chrono>

namespace host {

// Within this, on time: the host's own jitter.
inline constexpr std::chrono::nanoseconds kOnTimeWithin = std::chrono::milliseconds(2);
// Late up to this: absorbed. Beyond it, stalled: the process or the server
// was stopped or starved, and the time is held.
inline constexpr std::chrono::nanoseconds kStalledBeyond = std::chrono::milliseconds(100);

enum class Lateness { OnTime, Late, Stalled };

constexpr Lateness JudgeLateness(std::chrono::nanoseconds late) {
  if (late <= kOnTimeWithin) return Lateness::OnTime;
  if (late <= kStalledBeyond) return Lateness::Late;
  return Lateness::Stalled;
}

}  // namespace host
