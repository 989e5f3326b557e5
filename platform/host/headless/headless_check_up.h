// A whole check-up on the virtual clock against a simulated listener: each
// step answered as such a person would, each run of the program through the
// run sequence with the listener's keys, and the check-up's line appended
// to --result beside its runs'.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/host/core/check_up_record.h"
#include "platform/host/core/settings.h"

namespace host {

// Where each channel reaches the ears.
enum class Wiring { Straight, Swapped, Mono };

struct SimulatedListener {
  // The highest tone each ear hears; none for an ear that hears nothing.
  std::optional<double> left_limit_hz = 15000;
  std::optional<double> right_limit_hz = 15000;
  std::chrono::milliseconds reaction{300};
  Wiring wiring = Wiring::Straight;
  bool loudspeakers = false;  // the antiphase tone cancels in the air
  // The chance of a key at each silent probe, drawn from its own seed.
  double false_alarm_rate = 0;
  std::uint64_t seed = 1;
  int top_hz = 24000;  // what the output can play
  // The step (1 to 5) at whose start the listener presses Esc; none: never.
  std::optional<int> leaves_at_step;
};

struct HeadlessCheckUp {
  CheckUpRecord record;
  std::string said;  // every line the check-up said
  int runs = 0;      // the program's runs
  int exit_code = 0;
};

HeadlessCheckUp RunHeadlessCheckUp(const Options& options, const SimulatedListener& listener,
                                   std::uint64_t seed, const std::function<void()>& program);

}  // namespace host
