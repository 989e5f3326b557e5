// Building the waves by an inverse FFT, and retiring them safely.
#include "platform/host/audio/wave_tables.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "platform/host/audio/fft.h"
#include "platform/machine/speaker.h"

namespace host {

namespace {

// The PIT's longest period: the lowest tone, with the most harmonics.
constexpr std::uint32_t kLongestDivisor = 65536;
// Waves kept beyond those in use, so that tones alternating between a few
// counts do not rebuild theirs: at most 256 KiB each.
constexpr std::size_t kKeptWaves = 8;

static_assert(std::atomic<const Wave*>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// Enough points a period that the error of cubic interpolation, which grows
// with the highest harmonic k as k^3 / size^4, stays 100 dB below the
// fundamental for every tone: 224 k^(3/4) points, 65536 for the 1263rd
// harmonic of 19 Hz. A quarter of that left the tones below 200 Hz at -80 dB.
constexpr std::size_t kMostPoints = 65536;

std::size_t SizeFor(int harmonics) {
  const double highest = 2.0 * harmonics - 1;
  const double needed = 224 * std::pow(std::max(highest, 1.0), 0.75);
  std::size_t size = 256;
  while (double(size) < needed && size < kMostPoints) size *= 2;
  return size;
}

std::unique_ptr<Wave> Build(int harmonics) {
  auto wave = std::make_unique<Wave>();
  const std::size_t size = SizeFor(harmonics);
  wave->size = size;
  wave->points.resize(size + 4);
  // sin(2 pi k x) / k for the odd k, scaled so the square wave is 1 high: its
  // fundamental is 4/pi.
  std::vector<std::complex<double>> spectrum(size);
  for (int n = 0; n < harmonics; ++n) {
    const int k = 2 * n + 1;
    const double weight = 4 / std::numbers::pi / k / 2;
    spectrum[std::size_t(k)] = {0, -weight};
    spectrum[size - std::size_t(k)] = {0, weight};
  }
  Fft(spectrum, FftDirection::Inverse);
  for (std::size_t i = 0; i < size + 4; ++i) {
    wave->points[i] = float(spectrum[(i + size - 1) % size].real());
  }
  return wave;
}

}  // namespace

int HarmonicsBelowNyquist(double hz, double rate) {
  if (hz <= 0 || hz >= rate / 2) return 0;
  const auto highest = int(std::ceil(rate / 2 / hz)) - 1;  // k * hz < rate / 2
  return (highest + 1) / 2;
}

WaveTables::WaveTables(double rate, ToneShape shape)
    : rate_(rate),
      shape_(shape),
      most_harmonics_(0),
      published_(
          std::size_t(HarmonicsBelowNyquist(double(machine::kTimerHz) / kLongestDivisor, rate)) +
          1),
      built_(published_.size()),
      last_use_(published_.size()) {
  most_harmonics_ = int(published_.size()) - 1;
  live_.reserve(published_.size());
}

WaveTables::~WaveTables() = default;

int WaveTables::HarmonicsOf(std::uint32_t divisor, ToneShape shape) const {
  const double hz = double(machine::kTimerHz) / divisor;
  if (shape == ToneShape::Sine) return hz < rate_ / 2 ? 1 : 0;
  // No divisor is longer than the PIT's; one that was would get the lowest
  // tone's harmonics, still all below the Nyquist frequency.
  return std::min(HarmonicsBelowNyquist(hz, rate_), most_harmonics_);
}

void WaveTables::Prepare(std::uint32_t divisor, ToneShape shape) {
  if (divisor == 0) return;
  const int harmonics = HarmonicsOf(divisor, shape);
  if (harmonics == 0) return;
  auto& built = built_[std::size_t(harmonics)];
  if (built != nullptr) return;
  built = Build(harmonics);
  live_.push_back(harmonics);
  published_[std::size_t(harmonics)].store(built.get(), std::memory_order_release);
}

std::uint64_t WaveTables::Handed(std::uint32_t divisor, ToneShape shape) {
  ++handed_;
  // Silence and a tone beyond the band let the last audible tone ring on
  // through its ramp down.
  if (divisor != 0 && HarmonicsOf(divisor, shape) > 0) sounding_ = HarmonicsOf(divisor, shape);
  if (sounding_ >= 0) last_use_[std::size_t(sounding_)] = handed_;
  // Once the renderer reads only the waves of events after a wave's last use,
  // nothing reads it, nor will before it is prepared again.
  const std::uint64_t reading_from = reading_from_.load(std::memory_order_acquire);
  while (live_.size() > kKeptWaves) {
    const auto oldest = std::min_element(live_.begin(), live_.end(), [this](int a, int b) {
      return last_use_[std::size_t(a)] < last_use_[std::size_t(b)];
    });
    const auto harmonics = std::size_t(*oldest);
    if (reading_from <= last_use_[harmonics]) break;
    published_[harmonics].store(nullptr, std::memory_order_relaxed);
    built_[harmonics].reset();
    live_.erase(oldest);
  }
  return handed_;
}

std::size_t WaveTables::Bytes() const {
  std::size_t bytes = 0;
  for (const int harmonics : live_) {
    bytes += built_[std::size_t(harmonics)]->points.size() * sizeof(float);
  }
  return bytes;
}

const Wave* WaveTables::Find(std::uint32_t divisor, ToneShape shape) const {
  return published_[std::size_t(HarmonicsOf(divisor, shape))].load(std::memory_order_acquire);
}

void WaveTables::ReadingFrom(std::uint64_t handed) {
  reading_from_.store(handed, std::memory_order_release);
}

}  // namespace host
