// Measuring the speaker's tone as rendered: a sweep's events, a low-pass
// below 12 kHz, the harmonics a tone should hold, and from them the tick a
// change puts below 12 kHz and the floor a held tone carries; for the tests
// and the benchmarks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "platform/host/audio/tone_synth.h"
#include "platform/machine/speaker.h"

namespace testing_tone {

using host::AudioSettings;
using host::SampleEvent;
using host::ToneSynth;

inline constexpr double kRate = 48000;

inline double HzOf(std::uint32_t divisor) { return double(machine::kTimerHz) / divisor; }

inline AudioSettings Settings(host::ToneShape shape, host::Ear ear = host::Ear::Both,
                              int percent = 20) {
  AudioSettings settings;
  settings.shape = shape;
  settings.ear = ear;
  settings.volume_percent = percent;
  return settings;
}

// The left channel of a rendering of the events, frames long.
inline std::vector<double> Render(std::vector<SampleEvent> events, std::size_t frames,
                                  AudioSettings settings = {}) {
  ToneSynth synth(kRate, settings);
  std::vector<float> stereo(frames * 2);
  synth.Render(stereo, 0, events);
  std::vector<double> left(frames);
  for (std::size_t i = 0; i < frames; ++i) left[i] = stereo[2 * i];
  return left;
}

inline std::vector<double> Tone(std::uint32_t divisor, std::size_t frames,
                                AudioSettings settings = {}) {
  return Render({{0, divisor}}, frames, settings);
}

inline double Db(double ratio) { return 20 * std::log10(ratio); }

// The rising sweep as the program plays it: a tone every 8 Hz from 24 Hz on,
// each for 20 ms, 100 ms above 14000 Hz, the last at 32000 Hz.
inline std::vector<SampleEvent> RisingSweep() {
  std::vector<SampleEvent> events;
  std::int64_t at = 0;
  for (std::uint32_t hz = 24; hz <= 32000; hz += 8) {
    events.push_back({at, machine::kTimerHz / hz});
    at += std::int64_t(kRate * (hz > 14000 ? 0.100 : 0.020));
  }
  events.push_back({at, 0});
  return events;
}

// A low-pass filter passing below 12 kHz and stopping above 15 kHz by 110 dB:
// a Kaiser-windowed sinc.
inline std::vector<double> LowPassBelow12kHz() {
  constexpr int kTaps = 129;
  constexpr double kBeta = 11.16;
  const auto bessel_i0 = [](double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
      term *= (x / 2 / k) * (x / 2 / k);
      sum += term;
    }
    return sum;
  };
  const double cutoff = 13500 / kRate;
  std::vector<double> taps(kTaps);
  for (int i = 0; i < kTaps; ++i) {
    const double m = i - (kTaps - 1) / 2.0;
    const double sinc =
        m == 0 ? 2 * cutoff : std::sin(2 * std::numbers::pi * cutoff * m) / (std::numbers::pi * m);
    const double r = m / ((kTaps - 1) / 2.0);
    taps[std::size_t(i)] = sinc * bessel_i0(kBeta * std::sqrt(1 - r * r)) / bessel_i0(kBeta);
  }
  return taps;
}

// The odd harmonics of a square wave of unit height whose highest lies below
// `below` Hz, at phase `cycles`, as the tone renders them.
inline double Harmonics(long double cycles, double hz, double below) {
  const double theta = 2 * std::numbers::pi * double(cycles - std::floor(cycles));
  // sin(k theta) for the odd k, by the recurrence over k.
  const double step = 2 * std::cos(2 * theta);
  double previous = -std::sin(theta), current = std::sin(theta), sum = 0;
  for (int k = 1; k * hz < below; k += 2) {
    sum += current / k;
    const double next = step * current - previous;
    previous = current;
    current = next;
  }
  return 4 / std::numbers::pi * sum;
}

// The peak, in dB re the fundamental, of a residual filtered below 12 kHz, over
// samples [from, to) of it.
inline double PeakBelow12kHz(const std::vector<double>& residual, std::size_t from, std::size_t to,
                             double fundamental) {
  static const std::vector<double> taps = LowPassBelow12kHz();
  double peak = 0;
  for (std::size_t centre = std::max(from, taps.size());
       centre + taps.size() < std::min(to, residual.size()); ++centre) {
    double y = 0;
    for (std::size_t j = 0; j < taps.size(); ++j)
      y += taps[j] * residual[centre + taps.size() / 2 - j];
    peak = std::max(peak, std::abs(y));
  }
  return Db(peak / fundamental);
}

inline constexpr double kFullAmplitude =
    host::kFullVolumeAmplitude * 20 / 100.0;  // the default volume

// A steady tone's own floor: what its wave's error leaves below 12 kHz, over a
// whole period, where the edges of the square wave hold the most.
inline double SteadyFloorDb(std::uint32_t divisor) {
  const double hz = HzOf(divisor);
  // Past the start's ramp, and as long again as the ramp's own curve takes to settle.
  const auto start = std::size_t(kRate * (host::kStartStopRampMs + 7) / 1000);
  const auto period = std::size_t(std::ceil(kRate / hz));
  const std::vector<double> x = Tone(divisor, start + period + 1000);
  std::vector<double> residual(x.size());
  for (std::size_t n = 0; n < x.size(); ++n) {
    residual[n] = x[n] - kFullAmplitude * Harmonics(n * (long double)(hz / kRate), hz, kRate / 2);
  }
  return PeakBelow12kHz(residual, start, start + period + 200,
                        kFullAmplitude * 4 / std::numbers::pi);
}

// The loudest of several measures, in dB re the fundamental, the tone it
// was at, and how many were measured.
struct Loudest {
  double db = -400;
  double hz = 0;
  int count = 0;
};

// Where both tones lie above 15 kHz, all a change puts below 12 kHz is the
// change's own: a tick that a listener who hears neither tone hears instead.
// Its peak there over the rising sweep, at each change of divisor and at the
// tone leaving the band.
inline Loudest LoudestTickAbove15kHz() {
  const std::vector<SampleEvent> events = RisingSweep();
  const std::vector<double> x = Render(events, std::size_t(events.back().sample + 4800));
  const double fundamental = kFullAmplitude * 4 / std::numbers::pi;
  Loudest loudest;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    const SampleEvent& before = events[i - 1];
    const SampleEvent& after = events[i];
    if (HzOf(before.divisor) < 15000 || HzOf(after.divisor) < 15000) continue;
    if (before.divisor == after.divisor) continue;
    ++loudest.count;
    const auto around = std::size_t(after.sample);
    const double db = PeakBelow12kHz(x, around - 600, around + 1200, fundamental);
    if (db > loudest.db) {
      loudest.db = db;
      loudest.hz = HzOf(after.divisor);
    }
  }
  return loudest;
}

// The loudest floor of the tones of both sweeps, each held (SteadyFloorDb),
// from the PIT's lowest tone to the Nyquist frequency.
inline Loudest LoudestFloorOfBothSweeps() {
  std::vector<std::uint32_t> divisors;
  for (std::uint32_t hz = 8; hz <= 32000; hz += 8) divisors.push_back(machine::kTimerHz / hz);
  for (std::uint32_t hz = 79; hz >= 1; --hz) divisors.push_back(machine::kTimerHz / hz);
  Loudest loudest;
  for (const std::uint32_t divisor : divisors) {
    if (HzOf(divisor) >= kRate / 2 || HzOf(divisor) < 18) continue;  // silent, or below the PIT
    ++loudest.count;
    const double db = SteadyFloorDb(divisor);
    if (db > loudest.db) {
      loudest.db = db;
      loudest.hz = HzOf(divisor);
    }
  }
  return loudest;
}

}  // namespace testing_tone
