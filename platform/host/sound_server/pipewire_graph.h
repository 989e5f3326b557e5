// What PipeWire's graph says of the program's own stream, asked of PipeWire
// itself through its profiler, as pw-top reads it: the cycle of the driver
// the stream follows. The graph runs at the least quantum any of its streams
// asks for (a recorder, a call, a browser), whatever SDL's buffer; a stream's
// buffer, filled in its process callback, plays at the next cycle. libpipewire
// is loaded when first asked for; where it is missing, no graph answers, or
// the profiler is not there, the answer is none. Blocks until the answer or
// the timeout: ask from the program's thread, never from the audio callback.
#pragma once

#include <chrono>
#include <optional>

#include "platform/host/sound_server/sound_server.h"

namespace host {

struct GraphCycle {
  int quantum_frames = 0;  // at the graph's rate
  int rate_hz = 0;
  std::chrono::nanoseconds Quantum() const {
    return std::chrono::nanoseconds(std::int64_t(quantum_frames) * 1'000'000'000 / rate_hz);
  }
};

// PipeWire 0.3.65's profiler may hold a listener's cycles back until it has
// about 16 kB of them, some twenty cycles: long enough for twenty of 2048
// frames at 44.1 kHz, the longest quantum it runs at, on a loaded machine.
inline constexpr std::chrono::milliseconds kGraphAnswerTimeout{2000};

// The cycle of the driver that the process's own stream follows (that name,
// or the process's only one), once it runs in the graph.
std::optional<GraphCycle> AskOwnStreamsCycle(
    const StreamToFind& stream, std::chrono::milliseconds timeout = kGraphAnswerTimeout);

}  // namespace host
