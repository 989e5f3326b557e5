// The PulseAudio server a client of this process reaches (PipeWire's
// PulseAudio service too), asked through libpulse itself: what SDL cannot
// say, such as why the server could not be reached.
#pragma once

#include <optional>
#include <string>

namespace host {

// Why the server that PULSE_SERVER names, or the user's own when it names
// none, cannot be reached, in libpulse's words and with the server's address;
// none when it answers. Blocks until the server answers, or for less than a
// second.
std::optional<std::string> PulseServerUnreachable();

}  // namespace host
