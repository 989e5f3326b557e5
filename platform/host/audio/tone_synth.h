// Renders what the PC speaker plays as audio samples: a band-limited square
// wave (or a sine) at the exact frequency of the timer's divisor, phase-
// continuous across changes, with short ramps at starts and stops (a tone that
// leaves the band below the Nyquist frequency stops, one that enters it
// starts), a cross-fade where a change alters the harmonics that fit below the
// Nyquist frequency, and exactly zero in silence.
#pragma once

#include <cstdint>
#include <span>

#include "platform/host/audio/wave_tables.h"

namespace host {

enum class Ear { Both, Left, Right };

struct AudioSettings {
  ToneShape shape = ToneShape::Speaker;
  Ear ear = Ear::Both;
  int volume_percent = 20;
};
// The loudest volume a user can ask for.
inline constexpr int kMaxVolumePercent = 100;

// The square wave's amplitude at full volume; the band-limited wave overshoots
// it by about 18% (Gibbs), so 100% peaks near -6.5 dBFS and the default 20% below -20 dBFS.
inline constexpr double kFullVolumeAmplitude = 0.40;
inline constexpr double kRampMs = 3.0;

// A change of what plays, at a sample position of the output.
struct SampleEvent {
  std::int64_t sample = 0;
  std::uint32_t divisor = 0;  // 0: silence
  std::uint64_t handed = 0;   // its number from WaveTables::Handed, for RenderPrepared
};

class ToneSynth {
 public:
  ToneSynth(double sample_rate, const AudioSettings& settings);
  ~ToneSynth();
  ToneSynth(const ToneSynth&) = delete;
  ToneSynth& operator=(const ToneSynth&) = delete;

  // Renders frames (left, right interleaved) starting at sample position
  // `first`; each event takes effect at its own sample, or at once if it is
  // already due. Builds each event's wave as it comes: not for a real-time thread.
  void Render(std::span<float> stereo, std::int64_t first, std::span<const SampleEvent> events);
  // The same for events whose waves were prepared and that were handed over
  // (Waves().Prepare, then Handed, whose number each carries) in their order:
  // never allocates, frees, builds or waits. A tone whose wave is missing
  // stops as silence does.
  void RenderPrepared(std::span<float> stereo, std::int64_t first,
                      std::span<const SampleEvent> events);
  // The waves, for the thread that hands events over, which may be another
  // than the one rendering.
  WaveTables& Waves() { return waves_; }

  double SampleRate() const { return rate_; }
  static int HarmonicsBelowNyquist(double hz, double rate) {
    return host::HarmonicsBelowNyquist(hz, rate);
  }

 private:
  void Apply(const SampleEvent& event);
  void CrossfadeTo(const Wave* incoming, double increment);
  void EndCrossfade();
  void PublishReading();
  float Next();

  double rate_;
  AudioSettings settings_;
  double amplitude_;
  double ramp_step_;
  double phase_ = 0;
  double increment_ = 0;
  double gain_ = 0;
  double target_ = 0;
  WaveTables waves_;
  const Wave* wave_ = nullptr;
  std::uint64_t applied_ = 0;      // the number of the last event applied
  std::uint64_t wave_handed_ = 0;  // that of the last one applied with wave_
  // While a change of wave is faded across: the wave faded out, with its own
  // phase unless it keeps to the new tone's, and the fade's progress.
  const Wave* outgoing_ = nullptr;
  bool outgoing_follows_ = false;
  double outgoing_phase_ = 0;
  double outgoing_increment_ = 0;
  double crossfade_ = 0;
  std::uint64_t outgoing_handed_ = 0;  // that of the last one applied with outgoing_
};

}  // namespace host
