// The speaker on the sound card: output latency as configured and as measured,
// and the cost of synthesis for the sweeps' most demanding tones.
#include <cstdlib>
#include <thread>

#include "bench/bench_timing.h"
#include "platform/host/audio/sdl_speaker.h"
#include "platform/host/audio/tone_synth.h"
#include "platform/machine/speaker.h"

namespace {

using Clock = std::chrono::steady_clock;

void Latency() {
  const Clock::time_point origin = Clock::now();
  auto opened = host::SdlSpeaker::Open({}, origin);
  if (std::holds_alternative<std::string>(opened)) {
    std::printf("no sound card (%s): measuring with SDL's disk driver, paced as a card\n",
                std::get<std::string>(opened).c_str());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    opened = host::SdlSpeaker::Open({}, origin);
  }
  if (std::holds_alternative<std::string>(opened)) {
    std::printf("no audio device: %s\n", std::get<std::string>(opened).c_str());
    return;
  }
  auto& speaker = *std::get<std::unique_ptr<host::SdlSpeaker>>(opened);
  std::printf("device: %d Hz, %d frames a buffer\n", speaker.Rate(), speaker.BufferFrames());
  double worst = 0, sum = 0;
  const int events = 100;
  for (int i = 0; i < events; ++i) {
    const auto at =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - origin).count();
    speaker.Play({at, machine::kTimerHz / std::uint32_t(100 + 8 * i)});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    worst = std::max(worst, speaker.MeasuredLatencyMs());
    sum += speaker.MeasuredLatencyMs();
  }
  ReportAgainstGoal("output latency, configured", speaker.ConfiguredLatencyMs(), "ms", 10.01);
  ReportAgainstGoal("output latency, measured (mean of 100 steps)", sum / events, "ms", 10.01);
  ReportAgainstGoal("output latency, measured (worst of 100 steps)", worst, "ms", 10.01);
}

void SynthesisCost(const char* what, const std::vector<std::uint32_t>& divisors,
                   double seconds_each) {
  const double rate = 48000;
  const auto frames_each = std::size_t(rate * seconds_each);
  std::vector<float> block(2 * 960);
  const double ms = BestWallMs(3, [&] {
    host::ToneSynth synth(rate, {});
    std::int64_t at = 0;
    for (const std::uint32_t divisor : divisors) {
      const std::vector<host::SampleEvent> change{{at, divisor}};
      for (std::size_t done = 0; done < frames_each; done += 960) {
        synth.Render(block, at,
                     done == 0 ? std::span(change) : std::span<const host::SampleEvent>());
        at += 960;
      }
    }
  });
  const double audio_ms = 1000 * seconds_each * double(divisors.size());
  ReportAgainstGoal(what, 100 * ms / audio_ms, "% of a core", 1);
}

}  // namespace

int main() {
  SynthesisCost("synthesis, 19 Hz (632 harmonics), 60 s", {machine::kTimerHz / 19}, 60);
  std::vector<std::uint32_t> falling;
  for (int hz = 79; hz >= 19; --hz) falling.push_back(machine::kTimerHz / std::uint32_t(hz));
  SynthesisCost("synthesis, the falling sweep's tones, 200 ms each", falling, 0.2);
  std::vector<std::uint32_t> rising;
  for (int hz = 24; hz <= 2000; hz += 8) rising.push_back(machine::kTimerHz / std::uint32_t(hz));
  SynthesisCost("synthesis, the rising sweep 24-2000 Hz, 20 ms each", rising, 0.02);
  Latency();
}
