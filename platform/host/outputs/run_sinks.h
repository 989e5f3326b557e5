// The sound a real-time run plays, as its options chose: the sound card, or
// silence with --audio none. The files come from RunOutputs.
#pragma once

#include <chrono>
#include <functional>
#include <variant>

#include "platform/host/audio/speaker_sink.h"
#include "platform/host/options/command_line.h"
#include "platform/host/outputs/outputs.h"

namespace host {

// The clock the sound card places events by: the one they are timed on. It
// is read on the audio thread, so it must neither block nor allocate.
using SinkClock = std::function<std::chrono::nanoseconds()>;

std::variant<SpeakerSinks, Refusal> OpenSoundSinks(const Options& options, SinkClock clock);

}  // namespace host
