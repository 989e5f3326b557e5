// The band-limited speaker tone. The wave for a tone depends only on how many
// of its harmonics lie below the Nyquist frequency, so a table of one period is
// built for that count by an inverse FFT and kept while the count stays; each
// sample then costs one interpolated lookup, whatever the tone.
#include "platform/host/audio/tone_synth.h"

#include <cmath>
#include <complex>
#include <numbers>

#include "platform/host/audio/fft.h"
#include "platform/machine/speaker.h"

namespace host {

namespace {

constexpr std::size_t kCachedTables = 4;

// Enough points a period that the error of cubic interpolation, which grows
// with the highest harmonic k as k^3 / size^4, stays 100 dB below the
// fundamental: 56 k^(3/4) points, 16384 for the 1263rd harmonic of 19 Hz.
std::size_t TableSizeFor(int harmonics) {
  const double highest = 2.0 * harmonics - 1;
  const double needed = 56 * std::pow(std::max(highest, 1.0), 0.75);
  std::size_t size = 256;
  while (double(size) < needed && size < 16384) size *= 2;
  return size;
}

}  // namespace

struct ToneSynth::Table {
  int harmonics = 0;
  std::size_t size = 0;
  // One period, plus points either side for the interpolation.
  std::vector<float> points;
  float At(double phase) const {
    const double x = phase * double(size);
    const auto i = std::size_t(x);
    const auto t = float(x - double(i));
    const float p0 = points[i], p1 = points[i + 1], p2 = points[i + 2], p3 = points[i + 3];
    // Catmull-Rom through p1..p2.
    return p1 +
           0.5f * t *
               (p2 - p0 +
                t * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 + t * (3.0f * (p1 - p2) + p3 - p0)));
  }
};

ToneSynth::ToneSynth(double sample_rate, const AudioSettings& settings)
    : rate_(sample_rate),
      settings_(settings),
      amplitude_(kFullVolumeAmplitude * settings.volume_percent / 100.0),
      ramp_step_(1.0 / (kRampMs * sample_rate / 1000.0)) {}

ToneSynth::~ToneSynth() = default;

int ToneSynth::HarmonicsBelowNyquist(double hz, double rate) {
  if (hz <= 0 || hz >= rate / 2) return 0;
  const auto highest = int(std::ceil(rate / 2 / hz)) - 1;  // k * hz < rate / 2
  return (highest + 1) / 2;
}

const ToneSynth::Table& ToneSynth::TableFor(int harmonics) {
  for (auto& table : tables_) {
    if (table->harmonics == harmonics) return *table;
  }
  auto table = std::make_unique<Table>();
  table->harmonics = harmonics;
  const std::size_t size = TableSizeFor(harmonics);
  table->size = size;
  table->points.resize(size + 4);
  // sin(2 pi k x) / k for the odd k, scaled so the square wave is 1 high: its
  // fundamental is 4/pi.
  std::vector<std::complex<double>> spectrum(size);
  for (int n = 0; n < harmonics; ++n) {
    const int k = 2 * n + 1;
    const double weight = 4 / std::numbers::pi / k / 2;
    spectrum[std::size_t(k)] = {0, -weight};
    spectrum[size - std::size_t(k)] = {0, weight};
  }
  Fft(spectrum, true);
  for (std::size_t i = 0; i < size + 4; ++i) {
    table->points[i] = float(spectrum[(i + size - 1) % size].real());
  }
  if (tables_.size() == kCachedTables) tables_.erase(tables_.begin());
  tables_.push_back(std::move(table));
  return *tables_.back();
}

void ToneSynth::Apply(std::uint32_t divisor) {
  if (divisor == 0) {
    target_ = 0;  // the last tone rings on through the ramp down
    return;
  }
  const double hz = double(machine::kTimerHz) / divisor;
  const int harmonics = settings_.shape == ToneShape::Sine ? (hz < rate_ / 2 ? 1 : 0)
                                                           : HarmonicsBelowNyquist(hz, rate_);
  table_ = &TableFor(harmonics);
  increment_ = hz / rate_;
  target_ = 1;
}

float ToneSynth::Next() {
  if (gain_ < target_) {
    gain_ = std::min(target_, gain_ + ramp_step_);
  } else if (gain_ > target_) {
    gain_ = std::max(target_, gain_ - ramp_step_);
  }
  if (gain_ == 0 || table_ == nullptr) {
    phase_ = 0;
    return 0.0f;
  }
  const float value = float(amplitude_ * gain_) * table_->At(phase_);
  phase_ += increment_;
  phase_ -= std::floor(phase_);
  return value;
}

void ToneSynth::Render(std::span<float> stereo, std::int64_t first,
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

}  // namespace host
