// The band-limited speaker tone. The wave for a tone depends only on how many
// of its harmonics lie below the Nyquist frequency; each sample costs one
// interpolated lookup in the wave of one period, whatever the tone.
#include "platform/host/audio/tone_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/machine/speaker.h"

namespace host {

ToneSynth::ToneSynth(double sample_rate, const AudioSettings& settings)
    : rate_(sample_rate),
      settings_(settings),
      amplitude_(SquareAmplitude(settings)),
      start_stop_step_(1.0 / (kStartStopRampMs * sample_rate / 1000.0)),
      edge_step_(1.0 / (kBandEdgeFadeMs * sample_rate / 1000.0)),
      harmonics_step_(1.0 / (kHarmonicsFadeMs * sample_rate / 1000.0)),
      ramp_step_(start_stop_step_),
      glide_step_(1.0 / (kGlideMs * sample_rate / 1000.0)),
      shape_(settings.shape),
      waves_(sample_rate, settings.shape) {}

ToneSynth::~ToneSynth() = default;

namespace {

// A ramp's shape from its progress: smooth to the second derivative at both
// ends, so that a tone near the Nyquist frequency fading in or out spreads
// nothing audible below it (a straight ramp's corners reach -60 dB at 12 kHz).
double Smooth(double progress) {
  return progress * progress * progress * (progress * (6 * progress - 15) + 10);
}

double Advanced(double phase, double increment) {
  phase += increment;
  return phase - std::floor(phase);
}

}  // namespace

void ToneSynth::Apply(const SampleEvent& event) {
  applied_ = event.handed;
  if (event.voice) {
    settings_.ear = event.voice->ear;
    voice_gain_ = float(event.voice->gain);
    right_sign_ = event.voice->right_inverted ? -1.0f : 1.0f;
    shape_ = event.voice->shape.value_or(settings_.shape);
  }
  const Wave* wave = event.divisor == 0 ? nullptr : waves_.Find(event.divisor, shape_);
  if (wave == nullptr) {
    // Silence, a tone beyond the band or a wave not made ready: the last tone
    // rings on through the ramp down, the shorter fade where it leaves the band.
    const bool beyond_band =
        event.divisor != 0 && double(machine::kTimerHz) / event.divisor >= rate_ / 2;
    if (target_ != 0) ramp_step_ = beyond_band ? edge_step_ : start_stop_step_;
    beyond_band_ = beyond_band;
    target_ = 0;
  } else {
    // A tone that comes back into the band fades in as it left.
    if (target_ == 0) ramp_step_ = beyond_band_ ? edge_step_ : start_stop_step_;
    beyond_band_ = false;
    const double increment = double(machine::kTimerHz) / event.divisor / rate_;
    if (gain_ == 0) {
      wave_ = wave;
      increment_ = increment;
      glide_ = 1;
    } else {
      if (wave != wave_) CrossfadeTo(wave, increment);
      // From wherever the frequency is, mid-glide too.
      glide_from_ = increment_;
      glide_to_ = increment;
      glide_ = increment == increment_ ? 1 : 0;
    }
    wave_handed_ = event.handed;
    target_ = 1;
  }
  PublishReading();
}

void ToneSynth::PublishReading() {
  // Each wave read is that of an event applied with it, whose handing kept it;
  // events handed between and never applied keep nothing.
  if (gain_ == 0 && target_ == 0) {
    waves_.ReadingFrom(applied_);
  } else {
    waves_.ReadingFrom(outgoing_ == nullptr ? wave_handed_ : outgoing_handed_);
  }
}

void ToneSynth::CrossfadeTo(const Wave* incoming, double increment) {
  if (outgoing_ == nullptr) {
    outgoing_ = wave_;
    outgoing_handed_ = wave_handed_;
    crossfade_ = 0;
    // A rising tone loses harmonics past the Nyquist frequency: they fade out
    // at the frequency they had, so that none folds back or bends in pitch
    // while still loud. A falling one gains harmonics, faded in at its own
    // once it has glided there: before, the highest would lie beyond the band.
    outgoing_follows_ = increment <= increment_;
    outgoing_phase_ = phase_;
    outgoing_increment_ = increment_;
    if (outgoing_follows_) crossfade_ = -kGlideMs / kHarmonicsFadeMs;
  } else if (incoming == outgoing_) {
    // Back to the wave being faded out: the fade turns round where it is.
    std::swap(outgoing_, wave_);
    outgoing_handed_ = wave_handed_;
    crossfade_ = 1 - crossfade_;
    outgoing_follows_ = true;
    return;
  }
  // Mid-fade, a third wave takes the incoming one's place.
  wave_ = incoming;
}

void ToneSynth::EndCrossfade() {
  if (outgoing_ == nullptr) return;
  outgoing_ = nullptr;
  PublishReading();
}

float ToneSynth::Next() {
  if (gain_ < target_) {
    gain_ = std::min(target_, gain_ + ramp_step_);
  } else if (gain_ > target_) {
    gain_ = std::max(target_, gain_ - ramp_step_);
  }
  if (gain_ == 0 || wave_ == nullptr) {
    if (!silent_) {
      silent_ = true;
      phase_ = 0;
      outgoing_ = nullptr;
      PublishReading();
    }
    return 0.0f;
  }
  silent_ = false;
  float shape = wave_->At(phase_);
  if (outgoing_ != nullptr) {
    // The harmonics the two waves do not share, fading from the outgoing
    // wave's to the incoming one's.
    const double at = outgoing_follows_ ? phase_ : outgoing_phase_;
    const float unshared = outgoing_->At(at) - wave_->At(at);
    outgoing_phase_ = Advanced(outgoing_phase_, outgoing_increment_);
    crossfade_ = std::min(1.0, crossfade_ + harmonics_step_);
    shape += float(1 - Smooth(std::max(0.0, crossfade_))) * unshared;
    if (crossfade_ == 1) EndCrossfade();
  }
  const float value = float(amplitude_ * Smooth(gain_)) * shape;
  if (glide_ < 1) {
    glide_ = std::min(1.0, glide_ + glide_step_);
    increment_ = glide_from_ + (glide_to_ - glide_from_) * Smooth(glide_);
  }
  phase_ = Advanced(phase_, increment_);
  return value;
}

void ToneSynth::RenderPrepared(std::span<float> stereo, std::int64_t first,
                               std::span<const SampleEvent> events) {
  std::size_t next_event = 0;
  const std::size_t frames = stereo.size() / 2;
  for (std::size_t i = 0; i < frames; ++i) {
    const std::int64_t sample = first + std::int64_t(i);
    while (next_event < events.size() && events[next_event].sample <= sample) {
      Apply(events[next_event++]);
    }
    const float value = Next() * voice_gain_;
    stereo[2 * i] = settings_.ear == Ear::Right ? 0.0f : value;
    stereo[2 * i + 1] = settings_.ear == Ear::Left ? 0.0f : value * right_sign_;
  }
  while (next_event < events.size()) Apply(events[next_event++]);
}

void ToneSynth::Render(std::span<float> stereo, std::int64_t first,
                       std::span<const SampleEvent> events) {
  // Up to each event, then the event with its wave just built, as the
  // speaker's thread builds it before handing the event over; so waves no
  // longer sounding are freed as the rendering goes.
  const auto frames = std::int64_t(stereo.size() / 2);
  std::int64_t done = 0;
  const auto piece = [&](std::int64_t end) {
    return stereo.subspan(std::size_t(2 * done), std::size_t(2 * (end - done)));
  };
  for (const SampleEvent& event : events) {
    const std::int64_t due = std::clamp(event.sample - first, done, frames);
    RenderPrepared(piece(due), first + done, {});
    done = due;
    const ToneShape shape = event.voice ? event.voice->shape.value_or(settings_.shape) : shape_;
    waves_.Prepare(event.divisor, shape);
    SampleEvent handed = event;
    handed.handed = waves_.Handed(event.divisor, shape);
    RenderPrepared({}, first + done, std::span(&handed, 1));
  }
  RenderPrepared(piece(frames), first + done, {});
}

}  // namespace host
