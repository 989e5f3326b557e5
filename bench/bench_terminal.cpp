// The terminal host during 10 s of the rising sweep with the running frequency
// shown, on a pseudo-terminal: bytes written per step, CPU time used, and the
// timing of the steps from the --tones log.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "tests/pty_terminal.h"

namespace {

// User and system CPU time of a process so far, in seconds.
double CpuSeconds(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks / double(sysconf(_SC_CLK_TCK));
}

struct StepTiming {
  double worst_ms = 0;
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
    timing.worst_ms = std::max(timing.worst_ms, std::abs(delta - steps * step) / steps);
    total += delta;
    nominal += steps * step;
  }
  timing.sum_error_percent = nominal > 0 ? 100 * (total / nominal - 1) : 0;
  return timing;
}

}  // namespace

int main() {
  const std::string tones = "/tmp/tonalux_bench_tones.csv";
  testing_pty::PtyTerminal t(80, 25);
  t.Start({"--audio", "none", "--tones", tones});
  if (!t.RunUntil([&] { return t.RowText(3).rfind("Type of test", 0) == 0; })) {
    std::puts("the menu did not appear");
    return 1;
  }
  t.Send("1");
  t.RunUntil([&] { return !t.RowText(5).empty(); });
  const std::size_t bytes_before = t.Output().size();
  const double cpu_before = CpuSeconds(t.Pid());
  const auto start = std::chrono::steady_clock::now();
  t.RunUntil([] { return false; }, 10000);
  const double wall_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu_s = CpuSeconds(t.Pid()) - cpu_before;
  const std::size_t bytes = t.Output().size() - bytes_before;
  t.Send("x");
  t.RunUntil([&] { return t.RowText(5).rfind("You ended", 0) == 0; });
  t.Send("y");
  t.WaitExit();

  const double steps = wall_s * 1000 / 20;
  ReportAgainstGoal("bytes written to the terminal per sweep step", double(bytes) / steps, "bytes",
                    40);
  ReportAgainstGoal("CPU time during 10 s of the rising sweep", 100 * cpu_s / wall_s, "% of a core",
                    2);
  const StepTiming timing = StepsOf(tones);
  std::printf("tone changes logged: %d\n", timing.changes);
  ReportAgainstGoal("worst step length error (--tones log)", timing.worst_ms, "ms", 1);
  ReportAgainstGoal("sum of steps against nominal, |error|", std::abs(timing.sum_error_percent),
                    "%", 0.1);
}
