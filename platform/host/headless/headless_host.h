// The headless host: a virtual clock, a scripted keyboard, snapshots of the
// screen and a log of what the speaker plays. A run never waits for real time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/core/screen_capture.h"
#include "platform/host/core/settings.h"
#include "platform/host/core/shown_result.h"
#include "platform/machine/machine.h"

namespace host {

using machine::Nanos;

using machine::kNanosPerMs;

struct ScriptedKey {
  Nanos at = 0;
  machine::PcKey key;
  bool is_break = false;  // the Break key, rather than a key in the buffer
};

struct HeadlessConfig {
  machine::BootConfig boot;
  std::vector<ScriptedKey> keys;  // in order of time
  std::vector<Nanos> snapshots;   // any order
  Nanos time_limit = std::chrono::nanoseconds(kDefaultMaxTime).count();
  Nanos port_read_cost = machine::kPortReadTime;
  // Told each change of the speaker as it happens, as a real-time host would be.
  std::function<void(const machine::SpeakerEvent&)> on_speaker;
  // A listener that answers what it hears: given each change of the speaker,
  // the keys it brings, none earlier than the change.
  std::function<std::vector<ScriptedKey>(const machine::SpeakerEvent&)> listener;
  // Whether something outside the run (a signal) asked it to end; looked at
  // as the virtual clock advances, so it must be cheap.
  bool (*asked_to_end)() = nullptr;
};

enum class HostStop { None, OutOfKeys, TimeLimit, Asked };

struct HeadlessResult {
  std::optional<int> exit_code;  // none when the host ended the run
  std::string report;
  HostStop stop = HostStop::None;
  Nanos end = 0;
  std::vector<Screen> snapshots;  // in order of time
  Screen final_screen;
  std::vector<machine::SpeakerEvent> tones;
  std::vector<Nanos> key_times;      // when each scripted key reached the PC
  std::optional<ShownResult> shown;  // a sweep's result, as it was on the screen
};

HeadlessResult RunHeadless(const HeadlessConfig& config, const std::function<void()>& program);

}  // namespace host
