// The speaker's tone as samples: band-limited, flat, exact in frequency and
// time, continuous, silent when it should be.
#include "platform/host/audio/tone_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>

#include "platform/host/audio/device_feed.h"
#include "platform/host/audio/fft.h"
#include "platform/host/audio/wav_file.h"
#include "platform/machine/speaker.h"
#include "tests/tone_analysis.h"

namespace {

using host::AudioSettings;
using host::SampleEvent;
using host::ToneSynth;
using namespace testing_tone;

// The frequency from the rising zero crossings, interpolated, past the ramp.
double MeasuredHz(const std::vector<double>& x) {
  std::vector<double> crossings;
  for (std::size_t i = 1000; i + 1 < x.size(); ++i) {
    if (x[i] < 0 && x[i + 1] >= 0) crossings.push_back(double(i) + x[i] / (x[i] - x[i + 1]));
  }
  if (crossings.size() < 2) return 0;
  return (double(crossings.size()) - 1) * kRate / (crossings.back() - crossings.front());
}

// The amplitude of the component at hz, with a Hann window (exact for a
// sinusoid at that frequency).
double AmplitudeAt(const std::vector<double>& x, double hz, std::size_t from) {
  std::complex<double> sum = 0;
  double window_sum = 0;
  const std::size_t n = x.size() - from;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n));
    sum += w * x[from + i] * std::polar(1.0, -2 * std::numbers::pi * hz * double(i) / kRate);
    window_sum += w;
  }
  return 2 * std::abs(sum) / window_sum;
}

TEST(ToneSynth, FrequencyIsTheTimersWithin0Point1Percent) {
  std::vector<std::uint32_t> divisors;
  for (const int hz : {24, 1000, 10000, 16504, 19000}) divisors.push_back(machine::kTimerHz / hz);
  for (int hz = 79; hz >= 19; hz -= 6) divisors.push_back(machine::kTimerHz / hz);
  for (const auto shape : {host::ToneShape::Speaker, host::ToneShape::Sine}) {
    for (const std::uint32_t divisor : divisors) {
      const double measured = MeasuredHz(Tone(divisor, 48000 * 2, Settings(shape)));
      EXPECT_NEAR(measured / HzOf(divisor), 1.0, 0.001) << HzOf(divisor) << " Hz";
    }
  }
}

TEST(ToneSynth, NothingButHarmonicsAbove80DbDown) {
  // Blackman-Harris windowed spectrum of one second; every bin away from the
  // tone's harmonics is at least 80 dB below the fundamental.
  for (const int hz : {17000, 10000, 3001, 440, 79, 24}) {
    const std::uint32_t divisor = machine::kTimerHz / std::uint32_t(hz);
    const double f = HzOf(divisor);
    const std::size_t n = 65536;
    const std::vector<double> x = Tone(divisor, n + 4800);
    std::vector<std::complex<double>> spectrum(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double t = 2 * std::numbers::pi * double(i) / double(n);
      const double w =
          0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
      spectrum[i] = w * x[4800 + i];
    }
    host::Fft(spectrum, host::FftDirection::Forward);
    const double bin_hz = kRate / double(n);
    double fundamental = 0;
    for (int b = int(f / bin_hz) - 3; b <= int(f / bin_hz) + 3; ++b) {
      fundamental = std::max(fundamental, std::abs(spectrum[std::size_t(b)]));
    }
    double worst = 0, worst_hz = 0;
    for (std::size_t b = 1; b < n / 2; ++b) {
      const double bhz = double(b) * bin_hz;
      const double harmonic = std::round(bhz / f);
      if (harmonic >= 1 && std::abs(bhz - harmonic * f) < 6 * bin_hz)
        continue;  // the window's main lobe
      if (std::abs(spectrum[b]) > worst) {
        worst = std::abs(spectrum[b]);
        worst_hz = bhz;
      }
    }
    EXPECT_LT(Db(worst / fundamental), -80) << f << " Hz tone: " << worst_hz << " Hz";
  }
}

TEST(ToneSynth, FundamentalIsFlatFrom1000HzToNyquist) {
  const double reference =
      AmplitudeAt(Tone(machine::kTimerHz / 1000, 24000), HzOf(machine::kTimerHz / 1000), 2400);
  for (const int hz : {24, 100, 5000, 10000, 14000, 16504, 19000, 20000, 23000}) {
    const std::uint32_t divisor = machine::kTimerHz / std::uint32_t(hz);
    const double level = AmplitudeAt(Tone(divisor, 24000), HzOf(divisor), 2400);
    EXPECT_NEAR(Db(level / reference), 0, 0.5) << HzOf(divisor) << " Hz";
  }
}

TEST(ToneSynth, ToneAboveNyquistIsSilent) {
  for (const std::uint32_t divisor : {47u, 40u, 37u}) {  // 25387, 29830 and 32248 Hz
    for (const double v : Tone(divisor, 4800)) ASSERT_EQ(v, 0.0) << HzOf(divisor);
  }
}

TEST(ToneSynth, EventsLandOnTheirSamplesAndChangesDoNotClick) {
  const std::uint32_t a = machine::kTimerHz / 440, b = machine::kTimerHz / 880;
  const std::vector<double> alone = Tone(a, 4800);
  const std::vector<double> stepped = Render({{0, a}, {2400, b}}, 4800);
  for (std::size_t i = 0; i < 2400; ++i) ASSERT_EQ(stepped[i], alone[i]) << i;
  EXPECT_NE(stepped[2401], alone[2401]);
  double steady = 0, at_change = 0;
  for (std::size_t i = 1000; i < 2300; ++i)
    steady = std::max(steady, std::abs(stepped[i + 1] - stepped[i]));
  for (std::size_t i = 2500; i < 4700; ++i)
    steady = std::max(steady, std::abs(stepped[i + 1] - stepped[i]));
  for (std::size_t i = 2390; i < 2410; ++i)
    at_change = std::max(at_change, std::abs(stepped[i + 1] - stepped[i]));
  EXPECT_LE(at_change, steady);

  // Silence, then a tone from sample 480: nothing before it.
  const std::vector<double> start = Render({{480, a}}, 1000);
  for (std::size_t i = 0; i < 480; ++i) ASSERT_EQ(start[i], 0.0) << i;
  EXPECT_NE(start[482], 0.0);
}

TEST(ToneSynth, RampsAndExactSilenceAfterToneOff) {
  const std::uint32_t a = machine::kTimerHz / 1000;
  const std::vector<double> x = Render({{0, a}, {4800, 0}}, 9600);
  const auto ramp = std::size_t(host::kStartStopRampMs * kRate / 1000);
  // The start rises over the ramp rather than jumping.
  double first_ms = 0;
  for (std::size_t i = 0; i < 48; ++i) first_ms = std::max(first_ms, std::abs(x[i]));
  double later = 0;
  for (std::size_t i = 2000; i < 4000; ++i) later = std::max(later, std::abs(x[i]));
  EXPECT_LT(first_ms, later / 2);
  EXPECT_NE(x[4800 + ramp / 2], 0.0);  // still ramping down
  for (std::size_t i = 4800 + ramp + 1; i < x.size(); ++i) ASSERT_EQ(x[i], 0.0) << i;
  // No DC while sounding: what is left is the part of a period at the end.
  const std::vector<double> second = Tone(a, 48000);
  double sum = 0;
  for (const double v : second) sum += v;
  EXPECT_LT(std::abs(sum / 48000), 5e-5);
}

TEST(ToneSynth, OneEarAndTheDefaultLevel) {
  ToneSynth synth(kRate, Settings(host::ToneShape::Speaker, host::Ear::Left));
  std::vector<float> stereo(48000 * 2);
  const std::vector<SampleEvent> events{{0, machine::kTimerHz / 24}};
  synth.Render(stereo, 0, events);
  double peak = 0;
  for (std::size_t i = 0; i < stereo.size(); i += 2) {
    ASSERT_EQ(stereo[i + 1], 0.0f) << "right channel at " << i / 2;
    peak = std::max(peak, double(std::abs(stereo[i])));
  }
  EXPECT_LE(Db(peak), -20);
  EXPECT_GT(Db(peak), -21);
  // Louder at 100%, never clipping.
  double loud = 0;
  for (const double v : Tone(machine::kTimerHz / 24, 48000,
                             Settings(host::ToneShape::Speaker, host::Ear::Both, 100))) {
    loud = std::max(loud, std::abs(v));
  }
  EXPECT_LT(loud, 0.5);
  EXPECT_NEAR(Db(loud / peak), Db(5), 0.01);
}

TEST(ToneSynth, AVoiceSetsEachToneEarGainAndTheRightsPhase) {
  // The check-up's antiphase trial: a 200 Hz sine in both ears, one with the
  // right inverted, one 6 dB quieter; then a tone in the left ear alone.
  ToneSynth synth(kRate, Settings(host::ToneShape::Sine, host::Ear::Both));
  const std::uint32_t divisor = machine::kTimerHz / 200;
  std::vector<float> stereo(48000 * 2 * 3);
  const std::vector<SampleEvent> events{
      {0, divisor, 0, host::ToneVoice{host::Ear::Both, 1, true}},
      {24000, 0},
      {48000, divisor, 0, host::ToneVoice{host::Ear::Both, 0.5, false}},
      {72000, 0},
      {96000, divisor, 0, host::ToneVoice{host::Ear::Left}},
  };
  synth.Render(stereo, 0, events);
  const auto peak = [&](std::size_t from, std::size_t to, std::size_t channel) {
    double most = 0;
    for (std::size_t i = from; i < to; ++i)
      most = std::max(most, double(std::abs(stereo[2 * i + channel])));
    return most;
  };
  for (std::size_t i = 0; i < 24000; ++i) {
    ASSERT_EQ(stereo[2 * i + 1], -stereo[2 * i]) << "antiphase at " << i;
  }
  for (std::size_t i = 48000; i < 72000; ++i) {
    ASSERT_EQ(stereo[2 * i + 1], stereo[2 * i]) << "in phase at " << i;
  }
  EXPECT_NEAR(Db(peak(48000, 72000, 0) / peak(0, 24000, 0)), -6.02, 0.05);
  EXPECT_EQ(peak(96000, 144000, 1), 0.0);
  EXPECT_NEAR(peak(96000, 144000, 0), peak(0, 24000, 0), 1e-4);
}

// One card opened for the program's square plays a sine where a tone's voice
// asks for one, and the square again for a voice that names no shape: in the
// synth's own rendering and through the sound card's feed.
TEST(ToneSynth, AVoiceMayAskForASineOnACardOpenedForTheSquare) {
  const std::uint32_t divisor = machine::kTimerHz / 200;
  const host::ToneVoice sine{host::Ear::Both, 1, false, host::ToneShape::Sine};
  const host::ToneVoice square{host::Ear::Both};
  const AudioSettings settings = Settings(host::ToneShape::Speaker, host::Ear::Both);
  constexpr std::int64_t kHalf = 24000, kSecond = 48000;
  std::vector<std::vector<float>> rendered;
  {
    ToneSynth synth(kRate, settings);
    std::vector<float> stereo(2 * 2 * kSecond);
    synth.Render(stereo, 0,
                 std::vector<SampleEvent>{{0, divisor, 0, sine},
                                          {kHalf, 0},
                                          {kSecond, divisor, 0, square},
                                          {kSecond + kHalf, 0}});
    rendered.push_back(stereo);
  }
  {
    constexpr int kFrames = 960;
    host::DeviceFeed feed(int(kRate), kFrames, settings);
    constexpr machine::Nanos kS = 1'000'000'000;
    feed.Hand({kS / 10, divisor}, sine);
    feed.Hand({kS / 10 + kS / 2, 0});
    feed.Hand({kS / 10 + kS, divisor}, square);
    feed.Hand({kS / 10 + kS + kS / 2, 0});
    std::vector<float> stereo, buffer(2 * kFrames);
    for (machine::Nanos at = 0; at < 2 * kS + kS / 2; at += kS / 50) {
      feed.Fill(buffer, std::chrono::nanoseconds(at));
      stereo.insert(stereo.end(), buffer.begin(), buffer.end());
    }
    rendered.push_back(stereo);
  }
  for (const std::vector<float>& stereo : rendered) {
    // The two tones, each between exact silences, their middles measured.
    std::vector<std::vector<double>> tones;
    bool sounding = false;
    for (std::size_t i = 0; i < stereo.size() / 2; ++i) {
      const bool now = stereo[2 * i] != 0.0f;
      if (now && !sounding) tones.emplace_back();
      if (now) tones.back().push_back(stereo[2 * i]);
      sounding = now;
    }
    ASSERT_EQ(tones.size(), 2u);
    const auto third = [](const std::vector<double>& tone) {
      const std::vector<double> middle(tone.begin() + 4800, tone.end() - 4800);
      return AmplitudeAt(middle, 600, 0) / AmplitudeAt(middle, 200, 0);
    };
    EXPECT_LT(third(tones[0]), 1e-4);
    EXPECT_NEAR(third(tones[1]), 1.0 / 3, 0.01);
  }
}

TEST(ToneSynth, PeakLevelsAsDocumented) {
  // The fundamental peaks at the level; a speaker tone with harmonics below
  // the Nyquist frequency peaks lower, by the band-limited square's overshoot.
  const auto level = [](double dbfs) {
    AudioSettings settings;
    settings.level_dbfs = dbfs;
    return settings;
  };
  const auto sine = [](AudioSettings settings) {
    settings.shape = host::ToneShape::Sine;
    return settings;
  };
  const std::uint32_t low = machine::kTimerHz / 1000, high = machine::kTimerHz / 10000;
  const struct {
    AudioSettings settings;
    std::uint32_t divisor;
    double peak_dbfs;
  } kCases[] = {
      {Settings(host::ToneShape::Speaker, host::Ear::Both, 100), high, -5.86},
      {Settings(host::ToneShape::Sine, host::Ear::Both, 100), low, -5.86},
      {Settings(host::ToneShape::Speaker, host::Ear::Both, 100), low, -6.53},
      {Settings(host::ToneShape::Speaker), high, -19.84},
      {Settings(host::ToneShape::Sine), low, -19.84},
      {Settings(host::ToneShape::Speaker), low, -20.51},
      {Settings(host::ToneShape::Speaker, host::Ear::Both, 10), high, -25.86},
      {Settings(host::ToneShape::Speaker, host::Ear::Both, 1), high, -45.86},
      {level(-40), high, -40},
      {sine(level(-40)), low, -40},
      {level(-40), low, -40.67},
      {level(host::kLoudestLevelDbfs), high, -6},
      {sine(level(-100)), low, -100},
  };
  for (const auto& c : kCases) {
    double peak = 0;
    for (const double v : Tone(c.divisor, 24000, c.settings)) peak = std::max(peak, std::abs(v));
    EXPECT_NEAR(Db(peak), c.peak_dbfs, 0.02)
        << HzOf(c.divisor) << " Hz, " << c.settings.volume_percent << "%, level "
        << c.settings.level_dbfs.value_or(0) << ", sine "
        << (c.settings.shape == host::ToneShape::Sine);
  }
}

TEST(ToneSynth, HarmonicCount) {
  EXPECT_EQ(ToneSynth::HarmonicsBelowNyquist(19, 48000), 632);  // 1, 3, ..., 1263
  EXPECT_EQ(ToneSynth::HarmonicsBelowNyquist(8000, 48000), 1);  // 24000 is not below
  EXPECT_EQ(ToneSynth::HarmonicsBelowNyquist(7999, 48000), 2);
  EXPECT_EQ(ToneSynth::HarmonicsBelowNyquist(24000, 48000), 0);
  EXPECT_EQ(ToneSynth::HarmonicsBelowNyquist(23999, 48000), 1);
}

// The tone's phase, sample by sample, as the synth moves it: at each audible
// tone's event the frequency glides from where it is to the new one over
// kGlideMs on the ramps' curve (from silence it starts there at once).
class GlidingPhase {
 public:
  void Event(double hz) {
    const double increment = hz / kRate;
    if (!started_) {
      increment_ = increment;
      started_ = true;
      return;
    }
    from_ = increment_;
    to_ = increment;
    glide_ = increment == increment_ ? 1 : 0;
  }
  // On to the next sample.
  void Step() {
    if (glide_ < 1) {
      glide_ = std::min(1.0, glide_ + 1.0 / (host::kGlideMs * kRate / 1000));
      const double p = glide_;
      increment_ = from_ + (to_ - from_) * (p * p * p * (p * (6 * p - 15) + 10));
    }
    cycles_ += increment_;
    cycles_ -= std::floor(cycles_);
  }
  long double Cycles() const { return cycles_; }

 private:
  bool started_ = false;
  long double cycles_ = 0;
  double increment_ = 0, from_ = 0, to_ = 0, glide_ = 1;
};

// What a change adds, below 12 kHz, to the tones on either side of it: the
// rendering minus the harmonics both tones have below the Nyquist frequency,
// at their exact, continuous phase as the glide moves it, filtered below
// 12 kHz; its peak in dB re the fundamental, around the change, and how far
// it rises above the larger of -80 dB and the steady tones' own floor.
struct WorstChange {
  double excess_db = -400;
  double near_db = -400;
  double hz_before = 0, hz_after = 0;
};
WorstChange WorstTransient(
    const std::vector<SampleEvent>& events, const std::vector<double>& x,
    const std::function<bool(const SampleEvent&, const SampleEvent&)>& checked) {
  const double fundamental = kFullAmplitude * 4 / std::numbers::pi;
  const auto ramp = std::int64_t(host::kHarmonicsFadeMs * kRate / 1000);
  const std::int64_t margin = 200;
  WorstChange worst;
  GlidingPhase phase;
  std::int64_t at = 0;         // the sample the phase is at
  std::size_t next_event = 0;  // the first not applied
  // Events apply at their sample, before it renders; silence and tones beyond
  // the band leave the frequency as it was.
  const auto apply_due = [&] {
    for (; next_event < events.size() && events[next_event].sample <= at; ++next_event) {
      const SampleEvent& e = events[next_event];
      if (e.divisor != 0 && HzOf(e.divisor) < kRate / 2) phase.Event(HzOf(e.divisor));
    }
  };
  const auto reach = [&](std::int64_t sample) {
    for (; at < sample; ++at) {
      apply_due();
      phase.Step();
    }
    apply_due();
  };
  // A change while the sweep's start still rises is measured against the
  // ramp, not the tone: those are left to the ramp's own tests.
  const auto sounds = std::find_if(events.begin(), events.end(), [](const SampleEvent& e) {
    return e.divisor != 0 && HzOf(e.divisor) >= 18 && HzOf(e.divisor) < kRate / 2;  // the PIT's
  });
  const std::int64_t risen =
      sounds == events.end() ? 0
                             : sounds->sample + std::int64_t(host::kStartStopRampMs * kRate / 1000);
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    const SampleEvent& before = events[i - 1];
    const SampleEvent& after = events[i];
    if (!checked(before, after) || after.sample - margin < risen) continue;
    const double shared_below = kRate / 2 / std::max(HzOf(before.divisor), HzOf(after.divisor));
    const std::int64_t from = after.sample - margin, to = after.sample + ramp + margin;
    std::vector<double> residual;
    reach(from);
    for (std::int64_t n = from; n < to; ++n) {
      const SampleEvent& tone = n < after.sample ? before : after;
      const double hz = HzOf(tone.divisor);
      residual.push_back(x[std::size_t(n)] -
                         kFullAmplitude * Harmonics(phase.Cycles(), hz, hz * shared_below));
      reach(n + 1);
    }
    const double near_db = PeakBelow12kHz(residual, 0, residual.size(), fundamental);
    double allowed = -80;
    if (near_db > allowed) {
      for (const auto* tone : {&before, &after}) {
        if (HzOf(tone->divisor) < kRate / 2)
          allowed = std::max(allowed, SteadyFloorDb(tone->divisor));
      }
    }
    if (near_db - allowed > worst.excess_db) {
      worst = {near_db - allowed, near_db, HzOf(before.divisor), HzOf(after.divisor)};
    }
  }
  return worst;
}

TEST(ToneSynth, TheRisingSweepAddsNoTransientAtAChangeOfHarmonicsOrAtTheNyquistFrequency) {
  const std::vector<SampleEvent> events = RisingSweep();
  const std::vector<double> x = Render(events, std::size_t(events.back().sample + 4800));
  const auto harmonics = [](const SampleEvent& e) {
    return ToneSynth::HarmonicsBelowNyquist(HzOf(e.divisor), kRate);
  };
  const struct {
    const char* what;
    std::function<bool(const SampleEvent&, const SampleEvent&)> checked;
  } kChanges[] = {{"a change of the harmonics below the Nyquist frequency",
                   [&](const auto& a, const auto& b) {
                     return harmonics(a) != harmonics(b) && harmonics(b) > 0;
                   }},
                  {"the tone leaving the band", [&](const auto& a, const auto& b) {
                     return harmonics(a) > 0 && harmonics(b) == 0;
                   }}};
  for (const auto& change : kChanges) {
    const WorstChange worst = WorstTransient(events, x, change.checked);
    ASSERT_GT(worst.hz_after, 0) << change.what << ": none in the sweep";
    EXPECT_LE(worst.excess_db, 0) << change.what << ", " << worst.hz_before << " Hz to "
                                  << worst.hz_after << " Hz: " << worst.near_db << " dB";
  }
}

// No change above 15 kHz ticks below 12 kHz (see LoudestTickAbove15kHz).
TEST(ToneSynth, NoChangeAbove15kHzTicksBelow12kHz) {
  const Loudest tick = LoudestTickAbove15kHz();
  EXPECT_GT(tick.count, 30) << tick.count;
  EXPECT_LE(tick.db, -90) << "at the change to " << tick.hz << " Hz: " << tick.db << " dB";
}

// Every tone of both sweeps, held: nothing but its harmonics below 12 kHz
// above -100 dB re its fundamental (a wave of too few points a period left
// the low tones at -80 dB).
TEST(ToneSynth, EveryToneOfBothSweepsHasItsFloorBelow100Db) {
  const Loudest floor = LoudestFloorOfBothSweeps();
  EXPECT_LE(floor.db, -100) << floor.hz << " Hz";
}

TEST(ToneSynth, ATonePassingTheNyquistFrequencyFadesAsAStopOrAStartDoes) {
  // Divisor 50 plays 23864 Hz, 49 plays 24351 Hz: beyond the band at 48 kHz.
  const auto ramp = std::size_t(host::kBandEdgeFadeMs * kRate / 1000);
  const std::size_t change = 4800;
  const auto peak = [](const std::vector<double>& x, std::size_t from, std::size_t to) {
    double p = 0;
    for (std::size_t i = from; i < to; ++i) p = std::max(p, std::abs(x[i]));
    return p;
  };
  for (const auto shape : {host::ToneShape::Speaker, host::ToneShape::Sine}) {
    const std::vector<double> leaving = Render({{0, 50}, {change, 49}}, 9600, Settings(shape));
    const double steady = peak(leaving, 1000, change);
    EXPECT_GT(steady, 0.05);
    EXPECT_GT(peak(leaving, change + ramp / 4, change + ramp / 2), steady / 2) << "not cut off";
    EXPECT_LT(peak(leaving, change + ramp / 2, change + ramp), steady / 2) << "fading";
    for (std::size_t i = change + ramp + 1; i < leaving.size(); ++i)
      ASSERT_EQ(leaving[i], 0.0) << i;

    const std::vector<double> entering = Render({{0, 49}, {change, 50}}, 9600, Settings(shape));
    for (std::size_t i = 0; i < change; ++i) ASSERT_EQ(entering[i], 0.0) << i;
    EXPECT_LT(peak(entering, change, change + ramp / 2), steady / 2) << "not switched on";
    EXPECT_NEAR(peak(entering, change + 2 * ramp, entering.size()), steady, steady * 1e-3);
  }
}

TEST(ToneSynth, AWaveStillReadIsKeptWhileManyNewerAreHandedAhead) {
  // As a stalled device leaves them: the renderer fades from one wave to the
  // next, or lets one ring on into silence, while the handing thread hands
  // over tones of many other waves it has not rendered yet.
  struct Case {
    const char* what;
    std::uint32_t second;  // after the first tone: another, or silence
  };
  const std::uint32_t first = machine::kTimerHz / 200;
  const Case cases[] = {{"fading out", machine::kTimerHz / 250}, {"ringing on", 0}};
  for (const Case& c : cases) {
    ToneSynth synth(kRate, {});
    host::WaveTables& waves = synth.Waves();
    std::vector<float> stereo(2 * 480);
    std::int64_t at = 0;
    const auto hand_and_render = [&](std::uint32_t divisor, std::size_t frames) {
      waves.Prepare(divisor);
      const SampleEvent event{at, divisor, waves.Handed(divisor)};
      synth.RenderPrepared(std::span(stereo).first(2 * frames), at, std::span(&event, 1));
      at += std::int64_t(frames);
    };
    hand_and_render(first, 480);
    hand_and_render(c.second, 10);  // the fade or the ring has begun
    for (int hz = 300; hz < 1300; hz += 100) {
      waves.Prepare(machine::kTimerHz / std::uint32_t(hz));
      waves.Handed(machine::kTimerHz / std::uint32_t(hz));
    }
    EXPECT_NE(waves.Find(first), nullptr) << c.what;
    synth.RenderPrepared(stereo, at, {});
    EXPECT_NE(stereo[2 * 100], 0.0f) << c.what;
  }
}

TEST(WavFile, EventsLandOnTheSampleOfTheirTimestamp) {
  const std::vector<machine::SpeakerEvent> events{{10'000'000, machine::kTimerHz / 1000},
                                                  {20'000'000, 0}};
  const std::vector<float> stereo = host::RenderEvents(events, 30'000'000, {});
  // 30 ms, then the last stop's ramp and 10 ms of silence.
  ASSERT_EQ(stereo.size(), std::size_t(2 * (1440 + host::kStartStopRampMs * 48 + 480)));
  for (std::size_t i = 0; i < 480; ++i) ASSERT_EQ(stereo[2 * i], 0.0f) << i;
  EXPECT_NE(stereo[2 * 482], 0.0f);
}

}  // namespace
