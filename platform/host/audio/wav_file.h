// The speaker's events rendered to a 48 kHz 16-bit stereo WAV file.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/host/audio/tone_synth.h"
#include "platform/machine/machine.h"

namespace host {

inline constexpr int kWavRate = 48000;

// The samples of the events from time 0 to the end, and the ramp after it.
std::vector<float> RenderEvents(std::span<const machine::SpeakerEvent> events, machine::Nanos end,
                                const AudioSettings& settings, double rate = kWavRate);

// Writes the samples; false when the file cannot be written.
bool WriteWav(const std::string& path, std::span<const float> stereo, int rate = kWavRate);

}  // namespace host
