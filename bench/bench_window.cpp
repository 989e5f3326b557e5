// The window host during a rising sweep: its CPU time against the wall time,
// its peak memory, and the frames it presents, with the running frequency shown
// (a change every step) and hidden (nothing on the screen changes, so no frame
// may be presented). In a real X window (Xvfb of its own) where Xvfb is
// installed, else under SDL's offscreen driver; with sound through SDL's dummy
// audio driver, so that the synthesis counts.
#include <SDL.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "platform/host/core/exit_codes.h"
#include "platform/host/window/window_host.h"
#include "platform/platform.h"
#include "tests/sdl_key_events.h"
#include "tests/x_server.h"

namespace {

using namespace std::chrono_literals;
using testing_window::PushKey;

constexpr auto kSweepTime = 20s;
constexpr int kMenuRow = 3;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

// The frames the window presented, and a wait for a screen to be presented.
class Counter final : public host::WindowWatcher {
 public:
  void Presented(const host::Screen& screen, const host::WindowDisplay& /*display*/) override {
    std::lock_guard lock(mutex_);
    ++presents_;
    last_ = screen;
    changed_.notify_all();
  }
  std::size_t Presents() {
    std::lock_guard lock(mutex_);
    return presents_;
  }
  void AwaitRow(int row, const std::string& text) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return last_ && last_->RowText(row).starts_with(text); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t presents_ = 0;
  std::optional<host::Screen> last_;
};

struct SweepFigures {
  double cpu_percent = 0;
  Spread cpu_each_second;  // % of a core in each second of the sweep
  double presents_per_second = 0;
  std::size_t presents = 0;
};

// One run: the menu, the display set, the rising sweep for kSweepTime, the
// window closed.
SweepFigures MeasureSweep(bool display_shown, host::AudioOutput audio) {
  Counter counter;
  SweepFigures figures;
  std::thread keys([&] {
    counter.AwaitRow(kMenuRow, "Type of test");
    if (!display_shown) {
      PushKey(SDL_SCANCODE_3);
      counter.AwaitRow(kMenuRow,
                       "Type of test: [1] Low to High [2] High to Low [3] Display: FALSE");
    }
    PushKey(SDL_SCANCODE_1);
    counter.AwaitRow(kMenuRow + 1, "Beginning Test");
    const double cpu_before = CpuSeconds();
    const std::size_t presents_before = counter.Presents();
    const auto start = BenchClock::now();
    std::vector<double> each_second;
    double cpu_then = cpu_before;
    auto then = start;
    for (auto second = 1s; second <= kSweepTime; second += 1s) {
      std::this_thread::sleep_until(start + second);
      const double cpu_now = CpuSeconds();
      const auto now = BenchClock::now();
      each_second.push_back(100.0 * (cpu_now - cpu_then) /
                            std::chrono::duration<double>(now - then).count());
      cpu_then = cpu_now;
      then = now;
    }
    figures.cpu_each_second = SpreadOf(each_second);
    const double wall = std::chrono::duration<double>(BenchClock::now() - start).count();
    figures.cpu_percent = 100.0 * (CpuSeconds() - cpu_before) / wall;
    figures.presents = counter.Presents() - presents_before;
    figures.presents_per_second = double(figures.presents) / wall;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  });
  host::Options options;
  options.audio = audio;
  options.no_result = true;  // a benchmark's run is no test of the user's hearing
  host::WindowRun run;
  run.command = {"tonalux", "--host", "window"};
  run.watcher = &counter;
  const int exit_code = host::RunInWindow(options, run, ProgramMain);
  keys.join();
  if (exit_code != host::kExitWindowClosed) {
    std::printf("the run ended with exit code %d, not by the closed window\n", exit_code);
    std::exit(1);
  }
  return figures;
}

}  // namespace

int main() {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::string where = "offscreen";
  std::optional<testing_x::XServer> x;
  std::string scratch = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                        "/tonalux_bench_window.XXXXXX";
  if (testing_x::OnPath("Xvfb") && mkdtemp(scratch.data()) != nullptr) {
    x.emplace(scratch);
    if (!x->Display().empty()) {
      setenv("DISPLAY", x->Display().c_str(), 1);
      unsetenv("SDL_VIDEODRIVER");
      where = "Xvfb";
    }
  }
  if (where == "offscreen") setenv("SDL_VIDEODRIVER", "offscreen", 1);
  std::printf("window in %s, sound through SDL's dummy driver, %lld s of rising sweep each\n",
              where.c_str(), static_cast<long long>(kSweepTime.count()));

  const SweepFigures hidden = MeasureSweep(false, host::AudioOutput::None);
  const SweepFigures shown = MeasureSweep(true, host::AudioOutput::None);
  const SweepFigures sounding = MeasureSweep(true, host::AudioOutput::Sdl);
  std::printf("frames presented a second with the running frequency shown: %.1f\n",
              shown.presents_per_second);
  const auto each_second = [](const char* what, const SweepFigures& figures) {
    std::printf("CPU in each second, %s: mean %.2f%%, p99 %.2f%%, worst %.2f%%\n", what,
                figures.cpu_each_second.mean, figures.cpu_each_second.p99,
                figures.cpu_each_second.worst);
  };
  each_second("frequency shown", shown);
  each_second("frequency hidden", hidden);
  each_second("with its sound", sounding);
  bool pass = true;
  pass &= ReportAgainstGoal("window: CPU during a sweep, frequency shown", shown.cpu_percent,
                            "% of a core", 2);
  pass &= ReportAgainstGoal("window: CPU during a sweep, frequency hidden", hidden.cpu_percent,
                            "% of a core", 2);
  pass &= ReportAgainstGoal("window: CPU during a sweep with its sound synthesised",
                            sounding.cpu_percent, "% of a core", 2);
  pass &= ReportAgainstGoal("window: frames presented while nothing changed",
                            double(hidden.presents), "frames", 1);
  pass &= ReportAgainstGoal("window: peak memory", PeakMiB(), "MiB", 40);
  x.reset();
  std::filesystem::remove_all(scratch);
  return pass ? 0 : 1;
}
