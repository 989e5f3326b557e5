// The memory of a one-hour headless run that writes its sound to a WAV file:
// the file is written as the run goes, so the run's memory does not grow
// with its length. Each run is its own process; its peak resident set is
// read from the kernel when it ends.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_timing.h"

namespace {

constexpr int kRuns = 5;
constexpr double kGoalMiB = 20;

// The peak resident set of one run in MiB, and the size of the file it wrote.
struct Measured {
  double max_rss_mib = 0;
  std::uintmax_t wav_bytes = 0;
};

std::optional<Measured> MeasureOneRun(const std::filesystem::path& folder) {
  const std::string wav = (folder / "hour.wav").string();
  std::vector<std::string> args = {TONALUX_BINARY, "--headless", "--keys",    "1@2000", "--max-ms",
                                   "3600000",      "--report",   "/dev/null", "--wav",  wav};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, TONALUX_BINARY, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return std::nullopt;
  // The run ends at --max-ms, as the host stops it (3), with its file whole.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 3) return std::nullopt;
  Measured measured;
  measured.max_rss_mib = double(usage.ru_maxrss) / 1024.0;  // KiB on Linux
  measured.wav_bytes = std::filesystem::file_size(wav);
  std::filesystem::remove(wav);
  return measured;
}

}  // namespace

int main() {
  std::string name = (std::filesystem::temp_directory_path() / "tonalux_bench_memory.XXXXXX");
  if (mkdtemp(name.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path folder = name;
  std::vector<double> mib;
  std::uintmax_t bytes = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto measured = MeasureOneRun(folder);
    if (!measured) {
      std::fprintf(stderr, "bench_memory: the one-hour run did not end as expected\n");
      std::filesystem::remove_all(folder);
      return 1;
    }
    mib.push_back(measured->max_rss_mib);
    bytes = measured->wav_bytes;
  }
  std::filesystem::remove_all(folder);
  std::printf("WAV of the one-hour run: %.1f MB\n", double(bytes) / 1e6);
  ReportSpread("max RSS, one-hour headless run with --wav", mib, "MiB", kGoalMiB);
}
