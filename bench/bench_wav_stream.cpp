// The WAV written as a real-time run goes, on the program's thread: a change
// of the speaker is only noted, on the program's way, and timed against the
// catch-up window, past which it would add to the program's own time; the
// render at each wait is timed against the sweep's shortest step. Over a whole
// rising sweep, in the thread's CPU time.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/hearing_test.h"
#include "bench/bench_timing.h"
#include "platform/host/audio/wav_file.h"
#include "platform/host/headless/headless_host.h"
#include "platform/host/headless/key_script.h"
#include "platform/host/real_time/real_time_core.h"

namespace {

// A file in the temporary folder, written as the sink writes one.
class FileOutput final : public host::WavOutput {
 public:
  explicit FileOutput(int fd) : fd_(fd) {}
  bool Append(std::string_view bytes) override {
    return write(fd_, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  }
  bool CanRewrite() override { return true; }
  bool Rewrite(std::int64_t offset, std::string_view bytes) override {
    return pwrite(fd_, bytes.data(), bytes.size(), off_t(offset)) == ssize_t(bytes.size());
  }

 private:
  int fd_;
};

double ThreadCpuUs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// The program's waits during a sweep come this often, or sooner.
constexpr machine::Nanos kWaitEvery = 5 * machine::kNanosPerMs;
// A render at a wait ends before the wait does when it takes less than the
// sweep's shortest step, the wait it first runs in after a change.
constexpr double kShortestStepUs = 20'000;

}  // namespace

int main() {
  host::HeadlessConfig config;
  config.keys =
      std::get<std::vector<host::ScriptedKey>>(host::ParseKeyScript("1@2000 x@170000 y@171000"));
  const host::HeadlessResult run = host::RunHeadless(config, ProgramMain);
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tonalux_bench_wav_" + std::to_string(getpid()) + ".wav"))
                               .string();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::perror("open");
    return 1;
  }
  FileOutput file(fd);
  host::WavStream stream({}, file, host::WavLayout::Rf64Ready);
  stream.Begin();
  std::vector<double> play_us;
  std::vector<double> reach_us;
  // The thread's own CPU time: on a machine shared with other work a call's
  // wall time holds the moments the scheduler gave to others as well.
  const auto timed = [](std::vector<double>& into, const auto& call) {
    const double start = ThreadCpuUs();
    call();
    into.push_back(ThreadCpuUs() - start);
  };
  machine::Nanos reached = 0;
  for (const machine::SpeakerEvent& event : run.tones) {
    timed(reach_us, [&] { stream.Reach(event.at); });
    for (; reached + kWaitEvery < event.at; reached += kWaitEvery) {
      timed(reach_us, [&] { stream.Reach(reached + kWaitEvery); });
    }
    timed(play_us, [&] { stream.Play(event); });
  }
  timed(reach_us, [&] { stream.Finish(run.end); });
  close(fd);
  std::filesystem::remove(path);
  std::printf("%.1f s of a rising sweep: %zu changes, %zu waits (one every %lld ms or sooner)\n",
              double(run.end) / 1e9, play_us.size(), reach_us.size(),
              static_cast<long long>(kWaitEvery / machine::kNanosPerMs));
  ReportSpread("WAV: a change noted on the program's way", play_us, "us",
               double(host::kCatchUpWindow) / 1000);
  ReportSpread("WAV: the render at a wait", reach_us, "us", kShortestStepUs);
}
