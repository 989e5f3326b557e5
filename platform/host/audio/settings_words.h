// The sound's settings as a few numbers: the form in which the page hands
// them through JavaScript to its worklet, which reads them back. A setting
// added to AudioSettings is added here, and nowhere in the scripts between.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "platform/host/audio/tone_synth.h"

namespace host {

inline constexpr std::size_t kAudioSettingsWords = 4;
using AudioSettingsWords = std::array<double, kAudioSettingsWords>;

inline AudioSettingsWords WordsOf(const AudioSettings& settings) {
  return {double(settings.shape), double(settings.ear), double(settings.volume_percent),
          // NaN: no level, the volume sets the loudness.
          settings.level_dbfs.value_or(std::numeric_limits<double>::quiet_NaN())};
}

inline AudioSettings SettingsOfWords(const AudioSettingsWords& words) {
  AudioSettings settings;
  settings.shape = words[0] == double(ToneShape::Sine) ? ToneShape::Sine : ToneShape::Speaker;
  settings.ear = words[1] == double(Ear::Left)    ? Ear::Left
                 : words[1] == double(Ear::Right) ? Ear::Right
                                                  : Ear::Both;
  settings.volume_percent = int(words[2]);
  if (!std::isnan(words[3])) settings.level_dbfs = words[3];
  return settings;
}

}  // namespace host
