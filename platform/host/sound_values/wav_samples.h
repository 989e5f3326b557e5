// The samples a WAV file holds, as --wav-format asks.
#pragma once

namespace host {

// The samples a file holds: 16-bit, which caps what it can show of the sound
// at about -91 dB re a tone at the default level; or 32-bit IEEE float, which
// shows the synthesis as it is.
enum class WavSamples { S16, F32 };

}  // namespace host
