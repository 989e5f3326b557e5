// The sound card's buffer a user may ask for: the setting's default and
// range, and the bound the speaker opens the device within.
#pragma once

#include <chrono>

namespace host {

// An event waits one buffer for the next callback and one for the buffer
// ahead, so the latency is about twice it and 1 ms. The default is the
// shortest that never dropped out through PulseAudio and PipeWire with every
// core busy (bench_sound_servers); 2 ms dropped out through both.
inline constexpr std::chrono::milliseconds kDefaultAudioBuffer{20};
inline constexpr std::chrono::milliseconds kLongestAudioBuffer{100};

}  // namespace host
