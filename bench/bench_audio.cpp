// The speaker on the sound card: output latency as configured and as measured,
// and the cost of synthesis for the sweeps' most demanding tones.
#include <cstdlib>
#include <thread>

#include "bench/bench_timing.h"
#include "platform/host/audio/tone_synth.h"
#include "platform/host/sound_card/sdl_speaker.h"
#include "platform/machine/speaker.h"

namespace {

constexpr double kLatencyGoalMs = 10.01;
constexpr double kSynthesisGoalPercent = 1;
// A callback that overruns its buffer's time is a dropout: the worst one must
// leave most of the buffer to the rest of the audio stack, whatever the load.
constexpr double kWorstBufferGoalPercent = 25;
// An event queued this much after its time still lands on its own sample.
constexpr double kWaveBuildGoalMs = 1;

// The program's thread builds a tone's wave before queueing its event.
std::vector<double> wave_build_ms;

void Latency() {
  const BenchClock::time_point origin = BenchClock::now();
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
    ReportAgainstGoal("output latency: no audio device", 1e9, "ms", kLatencyGoalMs);
    return;
  }
  auto& speaker = *std::get<std::unique_ptr<host::SdlSpeaker>>(opened);
  std::printf("device: %d Hz, %d frames a buffer\n", speaker.Rate(), speaker.BufferFrames());
  std::vector<double> measured;
  for (int i = 0; i < 250; ++i) {
    const auto at =
        std::chrono::duration_cast<std::chrono::nanoseconds>(BenchClock::now() - origin).count();
    speaker.Play({at, machine::kTimerHz / std::uint32_t(100 + 8 * i)});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    measured.push_back(speaker.MeasuredLatencyMs());
  }
  ReportAgainstGoal("output latency, configured", speaker.ConfiguredLatencyMs(), "ms",
                    kLatencyGoalMs);
  ReportSpread("output latency, measured, steps", measured, "ms", kLatencyGoalMs);
}

// Renders the tones in buffers of the device's usual size, as the callback
// does, and reports the cost of the whole and of single buffers, as shares of
// the time they play for; each tone's wave is built beforehand, as the
// program's thread builds it, and timed apart.
void SynthesisCost(const char* what, const std::vector<std::uint32_t>& divisors,
                   double seconds_each) {
  const double rate = 48000;
  constexpr std::size_t kFrames = 192;
  const auto buffers_each = std::size_t(rate * seconds_each) / kFrames;
  const double buffer_ms = 1000.0 * kFrames / rate;
  std::vector<float> block(2 * kFrames);
  std::vector<double> buffer_percent;
  double total_ms = 0;
  for (int round = 0; round < 3; ++round) {
    host::ToneSynth synth(rate, {});
    std::int64_t at = 0;
    for (const std::uint32_t divisor : divisors) {
      const std::vector<host::SampleEvent> change{{at, divisor}};
      const auto built = BenchClock::now();
      synth.Waves().Prepare(divisor);
      wave_build_ms.push_back(MsSince(built));
      synth.Waves().Handed(divisor);
      for (std::size_t done = 0; done < buffers_each; ++done) {
        const auto start = BenchClock::now();
        synth.RenderPrepared(block, at,
                             done == 0 ? std::span(change) : std::span<const host::SampleEvent>());
        const double ms = MsSince(start);
        total_ms += ms;
        buffer_percent.push_back(100 * ms / buffer_ms);
        at += std::int64_t(kFrames);
      }
    }
  }
  const double audio_ms = 3 * buffer_ms * double(buffer_percent.size() / 3);
  ReportAgainstGoal(std::string(what) + ", whole", 100 * total_ms / audio_ms, "% of a core",
                    kSynthesisGoalPercent);
  const Spread s = SpreadOf(buffer_percent);
  const std::string of = " (" + std::to_string(buffer_percent.size()) + " buffers)";
  ReportAgainstGoal(std::string(what) + ", p99 buffer" + of, s.p99, "% of a core",
                    kSynthesisGoalPercent);
  ReportAgainstGoal(std::string(what) + ", worst buffer" + of, s.worst, "% of a core",
                    kWorstBufferGoalPercent);
}

// What building every wave a rate can need before the device starts would
// cost, instead of each when a tone first needs it.
void EveryWave() {
  for (const double rate : {44100.0, 48000.0, 96000.0}) {
    host::WaveTables waves(rate, host::ToneShape::Speaker);
    const auto start = BenchClock::now();
    for (std::uint32_t divisor = 1; divisor <= 65536; ++divisor) waves.Prepare(divisor);
    const double ms = MsSince(start);
    std::printf("every wave at %.0f Hz, built before the device starts: %.0f ms, %.1f MB\n", rate,
                ms, double(waves.Bytes()) / 1e6);
  }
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
  ReportSpread("a tone's wave, made ready on the program's thread", wave_build_ms, "ms",
               kWaveBuildGoalMs);
  EveryWave();
  Latency();
}
