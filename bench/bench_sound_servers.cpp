// Dropouts and CPU through the sound servers users run, per --audio-buffer:
// the terminal host plays a rising sweep into a private PulseAudio and a
// private PipeWire with every core busy (one busy loop per core), while the
// null sink's monitor is recorded. A dropout is a run of exact silence inside
// the tone (the server had nothing to play); the run's own count
// (output.dropouts in --result) is given beside it. The CPU of the client and
// of the server's processes is a share of one core over the sweep's time.
//
//   bench_sound_servers [--seconds S | --whole] [--buffers 2,5,10,...]
//
// Then the cost against sox at equal latency, on an otherwise idle machine:
// the client and server's CPU while the run plays its sweep at the default
// buffer, and while sox's `play` plays a 1 kHz sine through the same server
// asked for the latency the run measured (PULSE_LATENCY_MSEC, which libpulse
// takes for the stream's target latency), each over the same time.
//
// By default each run plays the first 20 s of the sweep: its 20 ms steps, the
// densest stretch of changes it has (the steps above 14 kHz last 100 ms), at
// a fifth of the whole sweep's 262 s. --whole plays it to its end.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/scratch_folder.h"
#include "platform/host/sound_card/sdl_speaker.h"
#include "tests/pty_terminal.h"
#include "tests/sound_server.h"

namespace {

using testing_sound::ServerKind;

std::string Slurp(const std::string& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The CPU time a process has taken, in seconds; its threads included.
double CpuSecondsOf(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const std::size_t after_name = text.rfind(')');
  if (after_name == std::string::npos) return 0;
  std::istringstream fields(text.substr(after_name + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
    if (i == 15) break;
  }
  return ticks / double(sysconf(_SC_CLK_TCK));
}

double CpuSecondsOf(const std::vector<int>& pids) {
  double sum = 0;
  for (const int pid : pids) sum += CpuSecondsOf(pid);
  return sum;
}

// The CPU time each thread of a process has taken, in ns, by its name: the
// scheduler's own count (schedstat), not rounded to the clock's ticks.
std::map<std::string, double> ThreadCpuNs(int pid) {
  std::map<std::string, double> by_name;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    // A library's threads may keep the process's name: the first is told apart.
    if (task.path().filename() == std::to_string(pid)) name += " (main)";
    double ns = 0;
    if (std::ifstream(task.path() / "schedstat") >> ns) by_name[name] += ns;
  }
  return by_name;
}

double CpuNsOf(const std::vector<int>& pids) {
  double ns = 0;
  for (const int pid : pids) {
    for (const auto& [name, thread_ns] : ThreadCpuNs(pid)) ns += thread_ns;
  }
  return ns;
}

// The share of a core the processes take in each window of 100 ms while it
// lives, and each of their threads over the whole time: where the CPU goes.
class CpuWindows {
 public:
  static constexpr auto kWindow = std::chrono::milliseconds(100);
  explicit CpuWindows(std::vector<int> pids) : pids_(std::move(pids)) {
    for (const int pid : pids_) before_.push_back(ThreadCpuNs(pid));
    start_ = BenchClock::now();
    sampler_ = std::thread([this] {
      double last_ns = CpuNsOf(pids_);
      auto last = BenchClock::now();
      while (!stop_.load()) {
        std::this_thread::sleep_until(last + kWindow);
        const auto now = BenchClock::now();
        const double ns = CpuNsOf(pids_);
        const double wall_ns = std::chrono::duration<double, std::nano>(now - last).count();
        shares_.push_back(100 * (ns - last_ns) / wall_ns);
        last_ns = ns;
        last = now;
      }
    });
  }
  ~CpuWindows() { Stop(); }
  CpuWindows(const CpuWindows&) = delete;
  CpuWindows& operator=(const CpuWindows&) = delete;

  void Stop() {
    if (stop_.exchange(true)) return;
    sampler_.join();
    const double wall_ns =
        std::chrono::duration<double, std::nano>(BenchClock::now() - start_).count();
    for (std::size_t i = 0; i < pids_.size(); ++i) {
      for (const auto& [name, ns] : ThreadCpuNs(pids_[i])) {
        threads_[name] += 100 * (ns - before_[i][name]) / wall_ns;
      }
    }
  }
  const std::vector<double>& Shares() const { return shares_; }
  const std::map<std::string, double>& Threads() const { return threads_; }

 private:
  std::vector<int> pids_;
  std::vector<std::map<std::string, double>> before_;
  BenchClock::time_point start_;
  std::thread sampler_;
  std::atomic<bool> stop_{false};
  std::vector<double> shares_;
  std::map<std::string, double> threads_;
};

// A client's windows as one line: the mean, p99 and worst share of a core a
// window, and each thread's share.
std::string WindowsLine(const CpuWindows& windows) {
  const Spread s = SpreadOf(windows.Shares());
  char line[160];
  std::snprintf(line, sizeof line,
                "mean %.2f%%, p99 %.2f%%, worst %.2f%% of a core a %lld ms window (%zu);", s.mean,
                s.p99, s.worst, static_cast<long long>(CpuWindows::kWindow.count()),
                windows.Shares().size());
  std::string text = line;
  for (const auto& [name, share] : windows.Threads()) {
    std::snprintf(line, sizeof line, " %s %.2f%%", name.c_str(), share);
    text += line;
  }
  return text;
}

// Every core busy for as long as it lives.
class BusyCores {
 public:
  BusyCores() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
      threads_.emplace_back([this] {
        volatile std::uint64_t spin = 0;
        while (!stop_.load(std::memory_order_relaxed)) spin = spin + 1;
      });
    }
  }
  ~BusyCores() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// The CPU of a process and of the server over `seconds`, as shares of a core.
struct Cost {
  bool ok = false;
  double client = 0;
  double server = 0;
  std::string client_windows;  // WindowsLine's
};

// sox's play, through the server at that latency, over that long.
Cost SoxCost(const testing_sound::SoundServer& server, double latency_ms, int seconds,
             const std::string& folder) {
  Cost cost;
  std::vector<std::string> env = server.FullEnv();
  env.push_back("PULSE_LATENCY_MSEC=" + std::to_string(std::lround(latency_ms)));
  env.push_back("AUDIODEV=default");
  env.push_back("AUDIODRIVER=pulseaudio");
  testing_sound::Process play(
      {"play", "-q", "-n", "synth", std::to_string(seconds + 2), "sine", "1000", "vol", "0.2"}, env,
      folder + "/play.out", folder + "/play.err");
  if (!play.Started()) return cost;
  // Past its start, then the same span as the run's.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::vector<int> server_pids = server.ServerPids();
  const double client_before = CpuSecondsOf(play.Pid());
  const double server_before = CpuSecondsOf(server_pids);
  const auto start = BenchClock::now();
  CpuWindows windows({play.Pid()});
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  windows.Stop();
  cost.client_windows = WindowsLine(windows);
  const double wall = MsSince(start) / 1000;
  cost.client = 100 * (CpuSecondsOf(play.Pid()) - client_before) / wall;
  cost.server = 100 * (CpuSecondsOf(server_pids) - server_before) / wall;
  cost.ok = play.Wait() == 0;
  return cost;
}

struct Measured {
  bool ok = false;
  std::size_t gaps = 0;
  double longest_gap_ms = 0;
  long reported = -1;  // output.dropouts, -1 when the record has none
  double client_cpu = 0;
  double server_cpu = 0;
  double latency_ms = 0;
  std::string client_windows;  // WindowsLine's, for the cost against sox
  std::string why;
};

Measured Run(ServerKind kind, int buffer_ms, std::optional<int> seconds, bool busy_cores = true,
             Cost* sox = nullptr) {
  Measured m;
  const bench::ScratchFolder folder("bench_sound_servers");
  testing_sound::SoundServer server(kind, 48000, folder.Path());
  if (!server.Ready()) {
    m.why = server.Failure();
    return m;
  }
  testing_sound::Recording recording(server);
  if (!recording.Running()) {
    m.why = "the monitor cannot be recorded";
    return m;
  }
  const std::string result = folder.Path() + "/result.jsonl";
  testing_pty::PtyTerminal t(80, 25);
  t.Start({"--audio-buffer", std::to_string(buffer_ms), "--result", result}, server.ClientEnv());
  if (!t.RunUntil([&] { return t.RowText(3).rfind("Type of test:", 0) == 0; }, 30000)) {
    m.why = "no menu";
    return m;
  }
  std::optional<BusyCores> busy;
  if (busy_cores) busy.emplace();
  const std::vector<int> server_pids = server.ServerPids();
  const double client_before = CpuSecondsOf(t.Pid());
  const double server_before = CpuSecondsOf(server_pids);
  const auto start = BenchClock::now();
  t.Send("1");
  const auto verdict = [&] { return t.RowText(5).rfind("You ended at", 0) == 0; };
  if (seconds) {
    CpuWindows windows({t.Pid()});
    t.RunUntil([] { return false; }, *seconds * 1000);
    windows.Stop();
    m.client_windows = WindowsLine(windows);
    t.Send("x");
  }
  if (!t.RunUntil(verdict, 400'000)) {
    m.why = "no verdict";
    return m;
  }
  const double wall = MsSince(start) / 1000;
  m.client_cpu = 100 * (CpuSecondsOf(t.Pid()) - client_before) / wall;
  m.server_cpu = 100 * (CpuSecondsOf(server_pids) - server_before) / wall;
  t.Send("y");
  const auto status = t.WaitExit(30000);
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    m.why = "the run did not end well";
    return m;
  }
  recording.WaitForSoundThenSilence(std::chrono::milliseconds(200));
  const std::vector<float> recorded = recording.Stop();
  const auto gaps = testing_sound::GapsInside(recorded, 0, 48000 / 4000);
  m.gaps = gaps.size();
  for (const auto& gap : gaps) m.longest_gap_ms = std::max(m.longest_gap_ms, gap.frames / 48.0);
  const auto record = nlohmann::json::parse(Slurp(result), nullptr, false);
  if (record.is_object() && record["output"].contains("dropouts")) {
    m.reported = record["output"]["dropouts"].get<long>();
  }
  if (record.is_object() && record["output"]["latency_ms"].is_number()) {
    m.latency_ms = record["output"]["latency_ms"].get<double>();
  }
  m.ok = true;
  if (sox != nullptr && seconds) *sox = SoxCost(server, m.latency_ms, *seconds, folder.Path());
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<int> seconds = 20;
  std::vector<int> buffers = {2, 5, 10, 20, 40};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--whole") {
      seconds.reset();
    } else if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::stoi(argv[++i]);
    } else if (arg == "--buffers" && i + 1 < argc) {
      buffers.clear();
      std::istringstream list(argv[++i]);
      std::string item;
      while (std::getline(list, item, ',')) buffers.push_back(std::stoi(item));
    } else {
      std::fprintf(stderr, "usage: bench_sound_servers [--seconds S | --whole] [--buffers A,B]\n");
      return 2;
    }
  }
  std::printf("sweep: %s, every core busy (%u busy loops)\n",
              seconds ? (std::to_string(*seconds) + " s of it").c_str() : "whole",
              std::max(1u, std::thread::hardware_concurrency()));
  bool all_ran = true;
  for (const ServerKind kind : {ServerKind::PulseAudio, ServerKind::PipeWire}) {
    if (auto missing = testing_sound::Missing(kind)) {
      std::printf("%s: %s is not installed\n", testing_sound::NameOf(kind), missing->c_str());
      all_ran = false;
      continue;
    }
    for (const int buffer : buffers) {
      const Measured m = Run(kind, buffer, seconds);
      if (!m.ok) {
        std::printf("%s %d ms: %s\n", testing_sound::NameOf(kind), buffer, m.why.c_str());
        all_ran = false;
        continue;
      }
      std::printf(
          "%s --audio-buffer %d: %zu dropouts (longest %.2f ms), the run counted %ld; "
          "latency %.1f ms; CPU client %.1f%%, server %.1f%%, together %.1f%%\n",
          testing_sound::NameOf(kind), buffer, m.gaps, m.longest_gap_ms, m.reported, m.latency_ms,
          m.client_cpu, m.server_cpu, m.client_cpu + m.server_cpu);
      std::fflush(stdout);
      if (buffer == host::kDefaultAudioBuffer.count()) {
        const std::string name = std::string("dropouts through ") + testing_sound::NameOf(kind) +
                                 " at the default buffer";
        ReportAgainstGoal(name, double(m.gaps), "", 1);
        ReportAgainstGoal(std::string("CPU, client and ") + testing_sound::NameOf(kind) +
                              ", at the default buffer",
                          m.client_cpu + m.server_cpu, "% of a core", 15);
        // Twice the buffer and a millisecond, give or take the callbacks' jitter.
        ReportAgainstGoal(std::string("latency through ") + testing_sound::NameOf(kind) +
                              " at the default buffer",
                          m.latency_ms, "ms", 2.0 * buffer + 1 + 15);
      }
    }
  }
  // The cost against sox at equal latency, no core kept busy.
  constexpr int kCostSeconds = 10;
  for (const ServerKind kind : {ServerKind::PulseAudio, ServerKind::PipeWire}) {
    if (testing_sound::Missing(kind)) continue;
    Cost sox;
    const Measured m =
        Run(kind, int(host::kDefaultAudioBuffer.count()), kCostSeconds, /*busy_cores=*/false, &sox);
    if (!m.ok || !sox.ok) {
      std::printf("%s: the cost against sox could not be measured (%s)\n",
                  testing_sound::NameOf(kind), m.ok ? "sox's play failed" : m.why.c_str());
      all_ran = false;
      continue;
    }
    const double ours = m.client_cpu + m.server_cpu;
    const double theirs = sox.client + sox.server;
    std::printf(
        "%s at %.1f ms: tonalux %.2f%% + server %.2f%% = %.2f%%; sox play %.2f%% + server "
        "%.2f%% = %.2f%% of a core\n",
        testing_sound::NameOf(kind), m.latency_ms, m.client_cpu, m.server_cpu, ours, sox.client,
        sox.server, theirs);
    std::printf("  tonalux: %s\n  sox play: %s\n", m.client_windows.c_str(),
                sox.client_windows.c_str());
    ReportAgainstGoal(std::string("CPU, client and ") + testing_sound::NameOf(kind) +
                          ", over sox's at equal latency",
                      theirs > 0 ? ours / theirs : 1e9, "times", 2);
  }
  return all_ran ? 0 : 1;
}
