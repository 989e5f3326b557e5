// The terminal host during 10 s of the rising sweep with the running frequency
// shown, on a pseudo-terminal: bytes written per step, CPU time used, and the
// timing of the steps from the --tones log.
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/scratch_folder.h"
#include "tests/pty_terminal.h"

namespace {

// The CPU time of a process's threads so far, in seconds, to the nanosecond
// (the scheduler's own account; /proc/PID/stat counts in ticks of 10 ms).
double CpuSeconds(int pid) {
  double ns = 0;
  std::error_code ignored;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ignored)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double on_cpu = 0;
    if (schedstat >> on_cpu) ns += on_cpu;
  }
  return ns / 1e9;
}

struct StepTiming {
  std::vector<double> errors_ms;  // of each step, from its nominal length
  double sum_error_percent = 0;
  int changes = 0;
};

StepTiming StepsOf(const std::string& csv_path) {
  std::ifstream csv(csv_path);
  std::string line;
  std::getline(csv, line);
  std::vector<std::pair<double, double>> changes;  // at_ms, hz
  while (std::getline(csv, line)) {
    double at = 0, hz = 0;
    unsigned divisor = 0;
    if (std::sscanf(line.c_str(), "%lf,%u,%lf", &at, &divisor, &hz) == 3 && divisor != 0) {
      changes.emplace_back(at, hz);
    }
  }
  StepTiming timing;
  timing.changes = int(changes.size());
  double total = 0, nominal = 0;
  for (std::size_t i = 1; i < changes.size(); ++i) {
    const double delta = changes[i].first - changes[i - 1].first;
    const double step = changes[i].second > 14000.5 ? 100 : 20;
    const double steps = std::max(1.0, std::round(delta / step));
    timing.errors_ms.push_back(std::abs(delta - steps * step) / steps);
    total += delta;
    nominal += steps * step;
  }
  timing.sum_error_percent = nominal > 0 ? 100 * (total / nominal - 1) : 0;
  return timing;
}

}  // namespace

int main() {
  const bench::ScratchFolder folder("tonalux_bench");
  if (folder.Path().empty()) {
    std::puts("cannot make a temporary folder");
    return 1;
  }
  const std::string tones = folder.Path() + "/tones.csv";
  testing_pty::PtyTerminal t(80, 25);
  t.Start({"--audio", "none", "--tones", tones});
  if (!t.RunUntil([&] { return t.RowText(3).rfind("Type of test", 0) == 0; })) {
    std::puts("the menu did not appear");
    return 1;
  }
  t.Send("1");
  t.RunUntil([&] { return !t.RowText(5).empty(); });
  const std::size_t bytes_before = t.Output().size();
  // CPU time in windows of a second, so that a busy second shows.
  std::vector<double> cpu_percent;
  const auto start = BenchClock::now();
  for (int second = 0; second < 10; ++second) {
    const double cpu_before = CpuSeconds(t.Pid());
    const auto window = BenchClock::now();
    t.RunUntil([] { return false; }, 1000);
    cpu_percent.push_back(100 * (CpuSeconds(t.Pid()) - cpu_before) / (MsSince(window) / 1000));
  }
  const double wall_s = MsSince(start) / 1000;
  const std::size_t bytes = t.Output().size() - bytes_before;
  t.Send("x");
  t.RunUntil([&] { return t.RowText(5).rfind("You ended", 0) == 0; });
  t.Send("y");
  const auto status = t.WaitExit();
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    std::puts("tonalux did not end with code 0");
    return 1;
  }

  const double steps = wall_s * 1000 / 20;
  ReportAgainstGoal("bytes written to the terminal per sweep step", double(bytes) / steps, "bytes",
                    40);
  ReportSpread("CPU time during the rising sweep, 1 s windows", cpu_percent, "% of a core", 2);
  const StepTiming timing = StepsOf(tones);
  std::printf("tone changes logged: %d\n", timing.changes);
  if (timing.errors_ms.empty()) {
    std::puts("the tone log holds no steps");
    return 1;
  }
  ReportSpread("step length error (--tones log), steps", timing.errors_ms, "ms", 1);
  ReportAgainstGoal("sum of steps against nominal, |error|", std::abs(timing.sum_error_percent),
                    "%", 0.1);
}
