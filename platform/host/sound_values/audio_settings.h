// What a tone is to sound like, as the settings ask: its shape, the ear it
// plays in and its level, plain values that the settings' parser and the
// record hold and the synthesis plays.
#pragma once

#include <cmath>
#include <numbers>
#include <optional>

namespace host {

enum class ToneShape { Speaker, Sine };

enum class Ear { Both, Left, Right };

struct AudioSettings {
  ToneShape shape = ToneShape::Speaker;
  Ear ear = Ear::Both;
  int volume_percent = 20;
  // The loudness as the peak of the tone's fundamental in dBFS, in place of
  // the percentage when set.
  std::optional<double> level_dbfs;
  bool operator==(const AudioSettings&) const = default;
};
// The loudest volume a user can ask for.
inline constexpr int kMaxVolumePercent = 100;
// The levels a user can ask for: the loudest is about that of 100%.
inline constexpr double kQuietestLevelDbfs = -100;
inline constexpr double kLoudestLevelDbfs = -6;

// The square wave's amplitude at full volume. Its fundamental, 4/pi of it,
// peaks at -5.86 dBFS, and so do a sine tone and the speaker's tones above
// 8 kHz at 48 kHz, the fundamental alone below the Nyquist frequency; lower
// speaker tones peak up to 0.67 dB lower, where the band-limited square's
// overshoot (Gibbs, about 18%) is less than the fundamental's 27%. The
// default 20% peaks at -19.84 dBFS, and each halving of the percentage 6 dB lower.
inline constexpr double kFullVolumeAmplitude = 0.40;
// The square wave's amplitude the settings ask for.
inline double SquareAmplitude(const AudioSettings& settings) {
  if (settings.level_dbfs) return std::pow(10.0, *settings.level_dbfs / 20) * std::numbers::pi / 4;
  return kFullVolumeAmplitude * settings.volume_percent / 100.0;
}

}  // namespace host
