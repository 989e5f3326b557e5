// The band-limited speaker tone. The wave for a tone depends only on how many
// of its harmonics lie below the Nyquist frequency; each sample costs one
// interpolated lookup in the wave of one period, whatever the tone.
#include "platform/host/audio/tone_synth.h"

#include <algorithm>
#include <cmath>

#include "platform/machine/speaker.h"

namespace host {

ToneSynth::ToneSynth(double sample_rate, const AudioSettings& settings)
    : rate_(sample_rate),
      settings_(settings),
      amplitude_(kFullVolumeAmplitude * settings.volume_percent / 100.0),
      ramp_step_(1.0 / (kRampMs * sample_rate / 1000.0)),
      waves_(sample_rate, settings.shape) {}

ToneSynth::~ToneSynth() = default;

void ToneSynth::Apply(std::uint32_t divisor) {
  if (divisor == 0) {
    target_ = 0;  // the last tone rings on through the ramp down
  } else {
    wave_ = waves_.Find(divisor);
    increment_ = double(machine::kTimerHz) / divisor / rate_;
    target_ = 1;
  }
  waves_.Applied();
}

float ToneSynth::Next() {
  if (gain_ < target_) {
    gain_ = std::min(target_, gain_ + ramp_step_);
  } else if (gain_ > target_) {
    gain_ = std::max(target_, gain_ - ramp_step_);
  }
  if (gain_ == 0 || wave_ == nullptr) {
    phase_ = 0;
    return 0.0f;
  }
  const float value = float(amplitude_ * gain_) * wave_->At(phase_);
  phase_ += increment_;
  phase_ -= std::floor(phase_);
  return value;
}

void ToneSynth::RenderPrepared(std::span<float> stereo, std::int64_t first,
                               std::span<const SampleEvent> events) {
  std::size_t next_event = 0;
  const std::size_t frames = stereo.size() / 2;
  for (std::size_t i = 0; i < frames; ++i) {
    const std::int64_t sample = first + std::int64_t(i);
    while (next_event < events.size() && events[next_event].sample <= sample) {
      Apply(events[next_event++].divisor);
    }
    const float value = Next();
    stereo[2 * i] = settings_.ear == Ear::Right ? 0.0f : value;
    stereo[2 * i + 1] = settings_.ear == Ear::Left ? 0.0f : value;
  }
  while (next_event < events.size()) Apply(events[next_event++].divisor);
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
    waves_.Prepare(event.divisor);
    waves_.Handed(event.divisor);
    RenderPrepared({}, first + done, std::span(&event, 1));
  }
  RenderPrepared(piece(frames), first + done, {});
}

}  // namespace host
