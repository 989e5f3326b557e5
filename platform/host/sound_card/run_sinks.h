// The sound a real-time run plays, as its options chose: the sound card, or
// silence with --audio none. The files come from RunOutputs.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <variant>

#include "platform/host/audio/speaker_sink.h"
#include "platform/host/core/run_sequence.h"
#include "platform/host/core/settings.h"

namespace host {

// The sinks the options chose; the sound card places events by the clock
// they are timed on.
// The line that says no sound card could be opened, and SDL's reason.
std::string NoDeviceMessage(const std::string& why);

std::variant<SinkFanOut, Refusal> OpenSoundSinks(const Options& options, HostClock clock);

}  // namespace host
