// How late what was due came, one rule for every place that judges it: the
// program's waits (a wake this close to its deadline is taken to be on it),
// the sound card's callbacks (a device that ran dry for longer than what it
// held is a gap) and the mapping of the host's clock onto the card's (an
// error this large is no drift but a stall, mapped afresh).
#pragma once

#include <chrono>

namespace host {

// Within this, on time: the host's own jitter, absorbed.
inline constexpr std::chrono::nanoseconds kOnTimeWithin = std::chrono::milliseconds(2);
// Beyond this, stalled: the process or the server was stopped or starved.
inline constexpr std::chrono::nanoseconds kStalledBeyond = std::chrono::milliseconds(100);

enum class Lateness { OnTime, Late, Stalled };

constexpr Lateness JudgeLateness(std::chrono::nanoseconds late) {
  if (late <= kOnTimeWithin) return Lateness::OnTime;
  if (late <= kStalledBeyond) return Lateness::Late;
  return Lateness::Stalled;
}

}  // namespace host
