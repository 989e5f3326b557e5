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

inline Ear EarOfWord(double word) {
  return word == double(Ear::Left)    ? Ear::Left
         : word == double(Ear::Right) ? Ear::Right
                                      : Ear::Both;
}

inline AudioSettings SettingsOfWords(const AudioSettingsWords& words) {
  AudioSettings settings;
  settings.shape = words[0] == double(ToneShape::Sine) ? ToneShape::Sine : ToneShape::Speaker;
  settings.ear = EarOfWord(words[1]);
  settings.volume_percent = int(words[2]);
  if (!std::isnan(words[3])) settings.level_dbfs = words[3];
  return settings;
}

// A tone's voice in the same form: its ear, gain and the right's sign.
inline constexpr std::size_t kToneVoiceWords = 3;
using ToneVoiceWords = std::array<double, kToneVoiceWords>;

inline ToneVoiceWords WordsOf(const ToneVoice& voice) {
  return {double(voice.ear), voice.gain, voice.right_inverted ? 1.0 : 0.0};
}

inline ToneVoice VoiceOfWords(const ToneVoiceWords& words) {
  return {EarOfWord(words[0]), words[1], words[2] != 0};
}

}  // namespace host
