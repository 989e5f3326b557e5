// The speaker on the sound card: the time each callback takes over whole
// sweeps, beside the buffer's time, and the latency from an event to the card
// on SDL's disk driver, as configured and as measured.
#include <cstdlib>
#include <thread>

#include "bench/bench_timing.h"
#include "platform/host/audio/device_feed.h"
#include "platform/host/audio/tone_synth.h"
#include "platform/host/sound_card/sdl_speaker.h"
#include "platform/machine/speaker.h"

namespace {

// Twice the default buffer and the 1 ms margin, as configured, with room for
// the scheduler's jitter.
constexpr double kDefaultBufferMs = double(host::kDefaultAudioBuffer.count());
constexpr double kLatencyMeanGoalMs = 2 * kDefaultBufferMs + 3;
constexpr double kLatencyP99GoalMs = 2 * kDefaultBufferMs + 1 + kDefaultBufferMs / 4;
// A callback late for its buffer is a dropout: the worst must leave most of
// the buffer's time to the rest of the audio stack, whatever the load.
constexpr double kCallbackGoalPercent = 10;
// An event handed this much after its time still lands within its buffer:
// it waits a buffer and 1 ms beyond, and a quarter of the default buffer
// leaves the rest to the program's own jitter. (The lowest tones' waves, of
// 65536 points, take 1 to 4 ms to build.)
constexpr double kWaveBuildGoalMs = kDefaultBufferMs / 4;

// The program's thread builds a tone's wave as it hands its event over.
std::vector<double> hand_ms;

struct Step {
  int hz;
  int ms;
};

// As the program steps: the rising sweep from 24 Hz (lower steps are not
// played) by 8 Hz to 32000 Hz, 20 ms each and 100 ms above 14000 Hz; the
// falling one from 79 Hz to 19 Hz, 200 ms each and 400 ms below 20 Hz.
std::vector<Step> RisingSweep() {
  std::vector<Step> steps;
  for (int hz = 24; hz <= 32000; hz += 8) steps.push_back({hz, hz > 14000 ? 100 : 20});
  return steps;
}
std::vector<Step> FallingSweep() {
  std::vector<Step> steps;
  for (int hz = 79; hz >= 19; --hz) steps.push_back({hz, hz < 20 ? 400 : 200});
  return steps;
}

// The callback's work over a whole sweep, with the default buffer at 48 kHz,
// the host's clock running with the frames, each event handed a buffer before
// its time; each callback's time as a share of its buffer's.
void CallbackCost(const char* what, const std::vector<Step>& steps) {
  constexpr int kRate = 48000;
  const int frames = int(host::kDefaultAudioBuffer.count() * kRate / 1000);
  const double buffer_ms = 1000.0 * frames / kRate;
  std::vector<machine::SpeakerEvent> events;
  machine::Nanos at = 0;
  for (const Step& step : steps) {
    events.push_back({at, machine::kTimerHz / std::uint32_t(step.hz)});
    at += step.ms * machine::kNanosPerMs;
  }
  events.push_back({at, 0});
  const machine::Nanos end = at + 100 * machine::kNanosPerMs;

  host::DeviceFeed feed(kRate, frames, {});
  std::vector<float> buffer(2 * std::size_t(frames));
  std::vector<double> percent;
  std::size_t handed = 0;
  for (std::int64_t first = 0;; first += frames) {
    const machine::Nanos now = first * 1'000'000'000 / kRate;
    if (now > end) break;
    for (; handed < events.size() && events[handed].at <= now + 2 * machine::kNanosPerMs;
         ++handed) {
      const auto start = BenchClock::now();
      feed.Hand(events[handed]);
      hand_ms.push_back(MsSince(start));
    }
    const auto start = BenchClock::now();
    feed.Fill(buffer, std::chrono::nanoseconds(now));
    percent.push_back(100 * MsSince(start) / buffer_ms);
  }
  ReportSpread(std::string("a callback of ") + std::to_string(frames) + " frames, " + what, percent,
               "% of its buffer", kCallbackGoalPercent);
}

void Latency() {
  const BenchClock::time_point origin = BenchClock::now();
  const host::HostClock since_origin = [origin] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(BenchClock::now() - origin);
  };
  auto opened = host::SdlSpeaker::Open({}, since_origin);
  if (std::holds_alternative<std::string>(opened)) {
    std::printf("no sound card (%s): measuring with SDL's disk driver, paced as a card\n",
                std::get<std::string>(opened).c_str());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    opened = host::SdlSpeaker::Open({}, since_origin);
  }
  if (std::holds_alternative<std::string>(opened)) {
    std::printf("no audio device: %s\n", std::get<std::string>(opened).c_str());
    ReportAgainstGoal("output latency: no audio device", 1e9, "ms", kLatencyMeanGoalMs);
    return;
  }
  auto& speaker = *std::get<std::unique_ptr<host::SdlSpeaker>>(opened);
  std::printf(
      "device: %s, %d Hz, %d frames a buffer\n",
      std::getenv("SDL_AUDIODRIVER") != nullptr ? std::getenv("SDL_AUDIODRIVER") : "default",
      speaker.Rate(), speaker.BufferFrames());
  std::vector<double> measured;
  for (int i = 0; i < 500; ++i) {
    const auto at =
        std::chrono::duration_cast<std::chrono::nanoseconds>(BenchClock::now() - origin).count();
    speaker.Play({at, machine::kTimerHz / std::uint32_t(100 + 8 * i)});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (const auto latency = speaker.MeasuredLatencyMs()) measured.push_back(*latency);
  }
  if (measured.empty()) {
    std::printf("output latency, measured: not measured (no event fell due)\n");
    return;
  }
  ReportAgainstGoal("output latency, configured", speaker.ConfiguredLatencyMs(), "ms",
                    kLatencyMeanGoalMs);
  const Spread s = SpreadOf(measured);
  const std::string of = " (" + std::to_string(measured.size()) + " steps)";
  ReportAgainstGoal("output latency, measured, mean" + of, s.mean, "ms", kLatencyMeanGoalMs);
  ReportAgainstGoal("output latency, measured, p99" + of, s.p99, "ms", kLatencyP99GoalMs);
  ReportAgainstGoal("output latency, measured, worst" + of, s.worst, "ms", kLatencyP99GoalMs);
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
  CallbackCost("the whole rising sweep", RisingSweep());
  CallbackCost("the whole falling sweep", FallingSweep());
  ReportSpread("a tone's event handed over, its wave made ready, on the program's thread", hand_ms,
               "ms", kWaveBuildGoalMs);
  EveryWave();
  Latency();
}
