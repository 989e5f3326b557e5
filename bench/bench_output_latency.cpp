// From an event to the moment its tone reaches the sink's monitor, beside the
// latency the run records for it (the speaker's measured latency, which
// output.latency_ms holds): through a private PipeWire with SDL's pipewire
// and pulseaudio drivers, and through a private PulseAudio.
//
// The monitor is read through a pipe from parec at a small latency, each
// read timed on arrival on the host's clock. The frames come at the sink's
// pace, so frame f reached the monitor no later than the line f / rate + c
// under every read's arrival (c the least of arrival - end / rate): that line
// is the figure measured, and the onset's own read's arrival, which adds the
// recorder's delay, is given beside it as the most it could be.
//
//   bench_output_latency [--runs N] [--onsets N] [--recorder-ms N] [--busy]
//
// The recorder runs at parec's default latency, as a user's does, then at
// 5, 21 and 50 ms, which make PipeWire's graph run at a quantum of 256, 512
// and SDL's 1024 frames; --recorder-ms takes one (0: the default).
//
// --busy keeps every core busy with a loop meanwhile.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/scratch_folder.h"
#include "platform/host/sound_card/sdl_speaker.h"
#include "platform/host/sound_server/sound_server.h"
#include "tests/sound_server.h"

namespace {

using testing_sound::ServerKind;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr std::uint32_t kDivisor1kHz = 1193;
constexpr auto kToneLength = std::chrono::milliseconds(150);
constexpr auto kBetweenOnsets = std::chrono::milliseconds(450);
constexpr auto kReadAfter = std::chrono::milliseconds(120);
constexpr float kSilence = 1e-6F;
// A recorder at parec's own latency, as a user's is.
constexpr int kRecorderDefault = 0;
// The recorded latency agrees with the monitor within this, about the monitor's
// own reading of a frame's time.
constexpr double kAgreementMs = 3.0;

std::chrono::nanoseconds Now() { return Clock::now().time_since_epoch(); }

// One read of the monitor: its frames and when it arrived.
struct Read {
  std::size_t first = 0;
  std::size_t end = 0;
  double arrived_ns = 0;
};

// The monitor through a pipe, each read timed as it arrives.
class TimedMonitor {
 public:
  TimedMonitor(const testing_sound::SoundServer& server, const std::vector<std::string>& env,
               int recorder_ms) {
    const std::string fifo = server.Folder() + "/monitor.fifo";
    if (mkfifo(fifo.c_str(), 0600) != 0) return;
    fd_ = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    std::vector<std::string> args = {"parec",
                                     "-d",
                                     "speakers.monitor",
                                     "--format=float32le",
                                     "--rate=" + std::to_string(kRate),
                                     "--channels=2",
                                     "--raw"};
    if (recorder_ms != kRecorderDefault)
      args.push_back("--latency-msec=" + std::to_string(recorder_ms));
    parec_ = std::make_unique<testing_sound::Process>(std::move(args), env, fifo,
                                                      server.Folder() + "/parec.err");
    reader_ = std::thread([this] { ReadAll(); });
  }
  ~TimedMonitor() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    parec_.reset();
    if (fd_ >= 0) close(fd_);
  }
  TimedMonitor(const TimedMonitor&) = delete;
  TimedMonitor& operator=(const TimedMonitor&) = delete;

  // Waits until the monitor has brought that many onsets, or the deadline:
  // a recorder at its default latency brings the frames in fragments of a
  // second or more.
  void WaitForOnsets(int count, std::chrono::seconds patience) {
    const auto deadline = Clock::now() + patience;
    while (onsets_.load() < count && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Stops reading: the left channel and the reads.
  std::pair<std::vector<float>, std::vector<Read>> Take() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    return {std::move(left_), std::move(reads_)};
  }

 private:
  void ReadAll() {
    std::vector<char> bytes(1 << 16);
    std::string partial;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t got = read(fd_, bytes.data(), bytes.size());
      const double arrived = double(Now().count());
      if (got <= 0) continue;
      partial.append(bytes.data(), std::size_t(got));
      const std::size_t frames = partial.size() / (2 * sizeof(float));
      if (frames == 0) continue;
      const std::size_t first = left_.size();
      for (std::size_t i = 0; i < frames; ++i) {
        float sample = 0;
        std::memcpy(&sample, partial.data() + i * 2 * sizeof(float), sizeof sample);
        left_.push_back(sample);
        if (std::abs(sample) <= kSilence) {
          ++quiet_;
        } else {
          if (quiet_ >= std::size_t(kRate / 10)) ++onsets_;
          quiet_ = 0;
        }
      }
      partial.erase(0, frames * 2 * sizeof(float));
      reads_.push_back({first, left_.size(), arrived});
    }
  }

  int fd_ = -1;
  std::unique_ptr<testing_sound::Process> parec_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::vector<float> left_;
  std::vector<Read> reads_;
  std::size_t quiet_ = 0;
  std::atomic<int> onsets_{0};
};

// The frames where a tone starts after at least 100 ms of silence.
std::vector<std::size_t> Onsets(const std::vector<float>& left) {
  std::vector<std::size_t> onsets;
  std::size_t quiet = 0;
  for (std::size_t f = 0; f < left.size(); ++f) {
    if (std::abs(left[f]) <= kSilence) {
      ++quiet;
      continue;
    }
    if (quiet >= std::size_t(kRate / 10)) onsets.push_back(f);
    quiet = 0;
  }
  return onsets;
}

struct Figures {
  std::vector<double> recorded_ms;
  std::vector<double> monitor_ms;    // the line under the arrivals
  std::vector<double> delivered_ms;  // the onset's read's arrival
  double longest_read_ms = 0;        // the monitor's coarsest read
};

// The line under the arrivals times a frame only as finely as the reads
// come: a recorder that brings the monitor in reads longer than this (parec
// at its default latency through PipeWire, about two seconds) cannot time an
// onset.
constexpr double kFinestTimingReadMs = 60;

std::string RecorderName(int recorder_ms) {
  return recorder_ms == kRecorderDefault ? "recorder at its default latency"
                                         : "recorder at " + std::to_string(recorder_ms) + " ms";
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return std::nan("");
  std::sort(values.begin(), values.end());
  const auto rank = std::size_t(std::ceil(p * double(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

void SetClientEnv(const testing_sound::SoundServer& server, const char* driver) {
  for (const char* name : {"PULSE_SERVER", "PIPEWIRE_REMOTE", "PULSE_SINK", "PULSE_LATENCY_MSEC"})
    unsetenv(name);
  for (const std::string& entry : server.ClientEnv()) {
    const std::size_t eq = entry.find('=');
    setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
  }
  setenv("SDL_AUDIODRIVER", driver, 1);
}

bool OneRun(ServerKind kind, const char* driver, int onsets, int recorder_ms, Figures& figures) {
  const bench::ScratchFolder folder("bench_output_latency");
  testing_sound::SoundServer server(kind, kRate, folder.Path());
  if (!server.Ready()) {
    std::fprintf(stderr, "%s: %s\n", testing_sound::NameOf(kind), server.Failure().c_str());
    return false;
  }
  SetClientEnv(server, driver);
  TimedMonitor monitor(server, server.FullEnv(), recorder_ms);
  std::vector<double> event_ns;
  std::vector<double> recorded;
  {
    auto opened = host::SdlSpeaker::Open(host::AudioSettings{}, Now);
    if (auto* error = std::get_if<std::string>(&opened)) {
      std::fprintf(stderr, "%s/%s: %s\n", testing_sound::NameOf(kind), driver, error->c_str());
      return false;
    }
    auto& speaker = *std::get<std::unique_ptr<host::SdlSpeaker>>(opened);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    for (int i = 0; i < onsets; ++i) {
      const auto at = Now() + std::chrono::milliseconds(50);
      speaker.Play({at.count(), kDivisor1kHz});
      std::this_thread::sleep_until(Clock::time_point(at + kReadAfter));
      // With SDL's PipeWire driver this asks the graph, which may take a
      // batch of its cycles: the tone lasts until then, and the silence
      // after it as long as ever.
      recorded.push_back(speaker.MeasuredLatencyMs().value_or(std::nan("")));
      const auto stop = std::max(at + kToneLength, Now() + std::chrono::milliseconds(5));
      speaker.Play({stop.count(), 0});
      event_ns.push_back(double(at.count()));
      std::this_thread::sleep_until(Clock::time_point(stop + kBetweenOnsets - kToneLength));
    }
    if (const auto output = host::AskStreamOutput({getpid()})) {
      std::fprintf(stderr,
                   "%s/%s: the server says the stream holds %lld us, the sink %lld us (sink's "
                   "own %lld, configured %lld); SDL's buffer %d frames\n",
                   testing_sound::NameOf(kind), driver,
                   static_cast<long long>(output->stream.buffer.count()),
                   static_cast<long long>(output->stream.sink_latency.count()),
                   static_cast<long long>(output->sink.latency.count()),
                   static_cast<long long>(output->sink.configured_latency.count()),
                   speaker.BufferFrames());
    }
  }
  monitor.WaitForOnsets(int(event_ns.size()), std::chrono::seconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto [left, reads] = monitor.Take();
  const std::vector<std::size_t> found = Onsets(left);
  if (found.size() != event_ns.size()) {
    std::fprintf(stderr, "%s/%s: %zu onsets heard of %zu played\n", testing_sound::NameOf(kind),
                 driver, found.size(), event_ns.size());
    return false;
  }
  std::vector<double> read_ms;
  for (const Read& r : reads) read_ms.push_back(double(r.end - r.first) * 1000 / kRate);
  figures.longest_read_ms = std::max(figures.longest_read_ms, Percentile(read_ms, 0.5));
  for (std::size_t i = 0; i < found.size(); ++i) {
    const auto read =
        std::find_if(reads.begin(), reads.end(), [&](const Read& r) { return r.end > found[i]; });
    // The line under the arrivals near the onset: a monitor that dropped or
    // added frames elsewhere moves it there only.
    double c = std::numeric_limits<double>::infinity();
    for (const Read& r : reads) {
      if (std::abs(r.arrived_ns - event_ns[i]) < 1e9)
        c = std::min(c, r.arrived_ns - double(r.end) * 1e9 / kRate);
    }
    figures.recorded_ms.push_back(recorded[i]);
    figures.monitor_ms.push_back((c + double(found[i]) * 1e9 / kRate - event_ns[i]) / 1e6);
    figures.delivered_ms.push_back((read->arrived_ns - event_ns[i]) / 1e6);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  int onsets = 8;
  bool busy = false;
  std::vector<int> recorder_ms = {kRecorderDefault, 5, 21, 50};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--onsets" && i + 1 < argc) {
      onsets = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--recorder-ms" && i + 1 < argc) {
      recorder_ms = {std::max(kRecorderDefault, std::atoi(argv[++i]))};
    } else if (arg == "--busy") {
      busy = true;
    } else {
      std::fprintf(
          stderr,
          "usage: bench_output_latency [--runs N] [--onsets N] [--recorder-ms N] [--busy]\n");
      return 2;
    }
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> loops;
  if (busy) {
    for (unsigned i = 0; i < std::thread::hardware_concurrency(); ++i) {
      loops.emplace_back([&stop] {
        while (!stop.load(std::memory_order_relaxed)) {
        }
      });
    }
  }
  struct Case {
    ServerKind kind;
    const char* driver;
  };
  int failed = 0;
  std::printf("latency from an event to the monitor, 48 kHz null sink, %d runs x %d onsets%s\n",
              runs, onsets, busy ? ", every core busy" : "");
  for (const int recorder : recorder_ms)
    for (const Case c :
         {Case{ServerKind::PipeWire, "pipewire"}, Case{ServerKind::PipeWire, "pulseaudio"},
          Case{ServerKind::PulseAudio, "pulseaudio"}}) {
      if (auto missing = testing_sound::Missing(c.kind)) {
        std::printf("%s/%s: not measured, %s missing\n", testing_sound::NameOf(c.kind), c.driver,
                    missing->c_str());
        continue;
      }
      Figures figures;
      for (int run = 0; run < runs; ++run) {
        if (!OneRun(c.kind, c.driver, onsets, recorder, figures)) ++failed;
      }
      if (figures.monitor_ms.empty()) {
        std::printf("%s/%s, %s: not measured\n", testing_sound::NameOf(c.kind), c.driver,
                    RecorderName(recorder).c_str());
        continue;
      }
      if (figures.longest_read_ms > kFinestTimingReadMs) {
        std::printf(
            "%s/%s, %s: recorded median %.1f ms; at the monitor not measured: the recorder "
            "brings it in reads of %.0f ms (median), too coarse to time an onset\n",
            testing_sound::NameOf(c.kind), c.driver, RecorderName(recorder).c_str(),
            Percentile(figures.recorded_ms, 0.5), figures.longest_read_ms);
        continue;
      }
      std::vector<double> error;
      std::vector<double> abs_error;
      std::vector<double> delivered_error;
      for (std::size_t i = 0; i < figures.monitor_ms.size(); ++i) {
        error.push_back(figures.recorded_ms[i] - figures.monitor_ms[i]);
        abs_error.push_back(std::abs(error.back()));
        delivered_error.push_back(figures.recorded_ms[i] - figures.delivered_ms[i]);
      }
      std::printf(
          "%s, SDL %s, %s (%zu onsets): recorded median %.1f ms; at the monitor "
          "median %.1f "
          "(min %.1f, max %.1f); delivered median %.1f; recorded - monitor median %+.1f, "
          "p99 |%.1f|, worst |%.1f| ms; recorded - delivered from %+.1f to %+.1f ms\n",
          testing_sound::NameOf(c.kind), c.driver, RecorderName(recorder).c_str(),
          figures.monitor_ms.size(), Percentile(figures.recorded_ms, 0.5),
          Percentile(figures.monitor_ms, 0.5), Percentile(figures.monitor_ms, 0),
          Percentile(figures.monitor_ms, 1), Percentile(figures.delivered_ms, 0.5),
          Percentile(error, 0.5), Percentile(abs_error, 0.99), Percentile(abs_error, 1),
          Percentile(delivered_error, 0), Percentile(delivered_error, 1));
      ReportAgainstGoal(std::string("|recorded - monitor| median, ") +
                            testing_sound::NameOf(c.kind) + " SDL " + c.driver + ", " +
                            RecorderName(recorder) + (busy ? ", busy" : ""),
                        std::abs(Percentile(error, 0.5)), "ms", kAgreementMs);
    }
  stop = true;
  for (auto& loop : loops) loop.join();
  return failed == 0 ? 0 : 1;
}
