// The speaker's events rendered to a 48 kHz 16-bit stereo WAV file.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/host/audio/tone_synth.h"
#include "platform/machine/machine.h"

namespace host {

inline constexpr int kWavRate = 48000;
inline constexpr int kWavBytesPerFrame = 4;  // two 16-bit channels
inline constexpr std::size_t kWavHeaderBytes = 44;
// The RIFF sizes are 32-bit: this many frames, about 6 hours at 48 kHz, fill a file.
inline constexpr std::int64_t kWavMaxFrames =
    (std::int64_t{UINT32_MAX} - std::int64_t{kWavHeaderBytes}) / kWavBytesPerFrame;

// The samples of the events from time 0 to the end, and the ramp after it.
std::vector<float> RenderEvents(std::span<const machine::SpeakerEvent> events, machine::Nanos end,
                                const AudioSettings& settings, double rate = kWavRate);

// How many frames RenderEvents gives for a run that ended at end.
std::int64_t RenderedFrames(machine::Nanos end, double rate = kWavRate);

// The WAV file of the events, rendered and handed to write a piece at a time,
// the header first, so that a long run never sits whole in memory. Stops at
// the first piece write refuses; false then, or when the sound is longer than
// a WAV file holds (nothing is written then).
bool StreamWav(std::span<const machine::SpeakerEvent> events, machine::Nanos end,
               const AudioSettings& settings, const std::function<bool(std::string_view)>& write);

}  // namespace host
