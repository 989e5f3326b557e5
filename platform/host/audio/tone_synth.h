// Renders what the PC speaker plays as audio samples: a band-limited square
// wave (or a sine) at the exact frequency of the timer's divisor, phase-
// continuous across changes, with short ramps at starts and stops, and
// exactly zero in silence.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace host {

enum class ToneShape { Speaker, Sine };
enum class Ear { Both, Left, Right };

struct AudioSettings {
  ToneShape shape = ToneShape::Speaker;
  Ear ear = Ear::Both;
  int volume_percent = 20;
};

// The square wave's amplitude at full volume; the band-limited wave overshoots
// it by about 18% (Gibbs), so 100% peaks near -6.5 dBFS and the default 20% below -20 dBFS.
inline constexpr double kFullVolumeAmplitude = 0.40;
inline constexpr double kRampMs = 3.0;

// A change of what plays, at a sample position of the output.
struct SampleEvent {
  std::int64_t sample = 0;
  std::uint32_t divisor = 0;  // 0: silence
};

class ToneSynth {
 public:
  ToneSynth(double sample_rate, const AudioSettings& settings);
  ~ToneSynth();
  ToneSynth(const ToneSynth&) = delete;
  ToneSynth& operator=(const ToneSynth&) = delete;

  // Renders frames (left, right interleaved) starting at sample position
  // `first`; each event takes effect at its own sample, or at once if it is
  // already due.
  void Render(std::span<float> stereo, std::int64_t first, std::span<const SampleEvent> events);

  double SampleRate() const { return rate_; }
  // The odd harmonics of a tone that lie below the Nyquist frequency.
  static int HarmonicsBelowNyquist(double hz, double rate);

 private:
  struct Table;
  void Apply(std::uint32_t divisor);
  const Table& TableFor(int harmonics);
  float Next();

  double rate_;
  AudioSettings settings_;
  double amplitude_;
  double ramp_step_;
  double phase_ = 0;
  double increment_ = 0;
  double gain_ = 0;
  double target_ = 0;
  const Table* table_ = nullptr;
  std::vector<std::unique_ptr<Table>> tables_;  // a few, by harmonic count, newest last
};

}  // namespace host
