// Renders what the PC speaker plays as audio samples: a band-limited square
// wave (or a sine) at the exact frequency of the timer's divisor, phase-
// continuous across changes, with ramps at starts and stops (shorter fades
// where a tone leaves the band below the Nyquist frequency or enters it), a
// short smooth glide of the frequency at every change while a tone
// sounds, a cross-fade where a change alters the harmonics that fit below the
// Nyquist frequency, and exactly zero in silence.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/host/audio/wave_tables.h"
#include "platform/host/sound_values/audio_settings.h"

namespace host {

// A tone starts from silence and stops to it over this long, as an
// audiometer's does: IEC 60645-1 asks rise and fall times of 20 to 50 ms for
// pure-tone audiometers. Over 3 ms a sweep's stop at 1 kHz put -20 dB re the
// tone below 0.75 of it, a click in the ear; over 20 ms, -68.5 dB
// (bench_tone_quality). The ramp follows the event: a stop fades after the
// moment it was told, and the program's clock is not changed by it.
inline constexpr double kStartStopRampMs = 20.0;
// A tone that leaves the band below the Nyquist frequency fades out over
// this long, one that enters it fades in: the step it happens in is the
// tone's own, 20 ms long at most in a sweep.
inline constexpr double kBandEdgeFadeMs = 3.0;
// A change of the harmonics that fit below the Nyquist frequency is
// cross-faded over this long, within the step it comes at.
inline constexpr double kHarmonicsFadeMs = 3.0;
// A change of frequency while a tone sounds glides there over this long, on
// the ramps' curve: switched in one sample, a step of a few hundred hertz above
// 15 kHz puts a tick below 12 kHz at -36 dB re the tone, which a listener who
// cannot hear the tone hears instead; glided over 3 ms, -92 dB; over 4 ms,
// -99 dB; over 5 ms, -106 dB, but the low tones' own floor then shows at their
// changes of harmonics.
inline constexpr double kGlideMs = 4.0;

// How a tone plays in the ears from its event on: which, its gain on the
// level the settings ask, and whether the right plays in antiphase to the
// left. Set at a tone's start from silence: a change mid-tone is a step.
struct ToneVoice {
  Ear ear = Ear::Both;
  double gain = 1;
  bool right_inverted = false;
  // Its wave, where it is not the settings' (a sine on a card that plays the
  // program's square, for one device kept open between tones of both).
  std::optional<ToneShape> shape = std::nullopt;
  friend bool operator==(const ToneVoice&, const ToneVoice&) = default;
};

// A change of what plays, at a sample position of the output.
struct SampleEvent {
  std::int64_t sample = 0;
  std::uint32_t divisor = 0;  // 0: silence
  std::uint64_t handed = 0;   // its number from WaveTables::Handed, for RenderPrepared
  // How the tone plays from here on; none keeps the one before.
  std::optional<ToneVoice> voice = std::nullopt;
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

  // Whether the last sample rendered sounded: a gap in the output then is heard.
  bool Sounding() const { return !silent_; }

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
  double start_stop_step_;  // the gain's change a sample, per ramp
  double edge_step_;
  double harmonics_step_;
  double ramp_step_;          // the ramp under way's
  bool beyond_band_ = false;  // the last tone lay beyond the band
  double phase_ = 0;
  double increment_ = 0;  // as it is at this sample, mid-glide too
  // The glide from one frequency to the next, and its progress (1: none).
  double glide_from_ = 0;
  double glide_to_ = 0;
  double glide_ = 1;
  double glide_step_;
  double gain_ = 0;
  double target_ = 0;
  // The voice's: its gain, the right channel's sign and its wave's shape.
  ToneShape shape_;
  float voice_gain_ = 1;
  float right_sign_ = 1;
  bool silent_ = true;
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
