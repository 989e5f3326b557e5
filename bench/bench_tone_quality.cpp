// What a listener could hear below the tone: the loudest tick any change of
// divisor above 15 kHz or the tone leaving the band puts below 12 kHz, over
// the rising sweep, the loudest floor a held tone of either sweep carries
// there, each in dB re the fundamental, and the click a sweep's stop puts
// below 0.75 of its tone, ramped as the synthesis ramps it (20 ms) and, for
// the table's sake, over the 3 ms it once took; rendered at 48 kHz.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "platform/host/audio/fft.h"
#include "tests/tone_analysis.h"

namespace {

constexpr std::size_t kWindow = 8192;

// The magnitudes of a 4-term Blackman-Harris window's spectrum of x from
// `first` (sidelobes at -92 dB, which the clicks lie above).
std::vector<double> Spectrum(const std::vector<double>& x, std::size_t first) {
  std::vector<std::complex<double>> bins(kWindow);
  for (std::size_t n = 0; n < kWindow; ++n) {
    const double t = 2 * std::numbers::pi * double(n) / double(kWindow - 1);
    const double w =
        0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    bins[n] = w * x[first + n];
  }
  host::Fft(bins, host::FftDirection::Forward);
  std::vector<double> magnitude(kWindow / 2);
  for (std::size_t k = 0; k < magnitude.size(); ++k) magnitude[k] = std::abs(bins[k]);
  return magnitude;
}

// The loudest of the stop's spectrum below 0.75 of the tone, in dB re the
// held tone's peak: a window centred on the stop against one in the held part.
double ClickDb(const std::vector<double>& x, std::size_t stop, double hz) {
  const std::vector<double> held = Spectrum(x, stop - 3 * kWindow / 2);
  const std::vector<double> stopping = Spectrum(x, stop - kWindow / 2);
  const auto below = std::size_t(0.75 * hz * kWindow / testing_tone::kRate);
  const double tone = *std::max_element(held.begin(), held.end());
  const double click =
      *std::max_element(stopping.begin(), stopping.begin() + std::ptrdiff_t(below));
  return testing_tone::Db(click / tone);
}

// A held tone stopped at `stop`: as the synthesis stops it, and over `ramp_ms`
// on the same curve (the synthesis's ramp shape, from the held tone).
std::vector<double> Stopped(std::uint32_t divisor, std::size_t stop,
                            std::optional<double> ramp_ms) {
  const std::size_t frames = stop + kWindow;
  if (!ramp_ms) return testing_tone::Render({{0, divisor}, {std::int64_t(stop), 0}}, frames);
  std::vector<double> x = testing_tone::Tone(divisor, frames);
  const double ramp = *ramp_ms * testing_tone::kRate / 1000;
  for (std::size_t n = stop; n < frames; ++n) {
    const double p = std::max(0.0, 1 - double(n - stop) / ramp);
    x[n] *= p * p * p * (p * (6 * p - 15) + 10);
  }
  return x;
}

}  // namespace

int main() {
  constexpr double kTickGoalDb = -90;
  constexpr double kFloorGoalDb = -100;
  const testing_tone::Loudest tick = testing_tone::LoudestTickAbove15kHz();
  std::printf("the loudest tick at the change to %.0f Hz, of %d changes\n", tick.hz, tick.count);
  const testing_tone::Loudest floor = testing_tone::LoudestFloorOfBothSweeps();
  std::printf("the loudest floor at %.1f Hz, of %d tones\n", floor.hz, floor.count);
  const bool tick_ok = ReportAgainstGoal("tick below 12 kHz at a change above 15 kHz, worst",
                                         tick.db, "dB re tone", kTickGoalDb);
  const bool floor_ok = ReportAgainstGoal("floor of a held tone, both sweeps, worst", floor.db,
                                          "dB re tone", kFloorGoalDb);
  // The stop's click, then and now: the goals are what a 20 ms ramp gives.
  struct Stop {
    double hz;
    double goal_db;
  };
  bool clicks_ok = true;
  for (const Stop stop : {Stop{1000, -60}, Stop{4000, -95}, Stop{8000, -110}}) {
    const auto divisor = std::uint32_t(std::llround(machine::kTimerHz / stop.hz));
    const std::size_t at = 4 * kWindow;
    const double hz = double(machine::kTimerHz) / divisor;
    const std::string name = std::to_string(int(stop.hz)) + " Hz";
    const double before = ClickDb(Stopped(divisor, at, 3.0), at, hz);
    std::printf("a stop at %s ramped over 3 ms: %.1f dB re the tone below 0.75 of it\n",
                name.c_str(), before);
    clicks_ok &= ReportAgainstGoal("click below 0.75 of the tone at a stop at " + name,
                                   ClickDb(Stopped(divisor, at, std::nullopt), at, hz),
                                   "dB re tone", stop.goal_db);
  }
  return tick_ok && floor_ok && clicks_ok ? 0 : 1;
}
