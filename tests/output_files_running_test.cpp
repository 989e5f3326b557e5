// The files of runs watched as they go: a run killed mid-way leaves nothing
// behind, and a FIFO no one reads is refused instead of holding the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/core/exit_codes.h"
#include "platform/host/outputs/output_file.h"
#include "platform/host/outputs/standard_streams.h"
#include "platform/host/posix/file_descriptor.h"
#include "tests/child_process.h"
#include "tests/run_tonalux.h"
#include "tests/wav_fields.h"

namespace {

using testing_wav::Le32At;

using testing_cli::Slurp;
using testing_cli::TempFolder;

constexpr int kWriteFailed = host::kExitWriteFailed;
// A bound on every wait for a run, so that one that hangs fails the test
// instead of holding the suite; a run that works ends in milliseconds.
constexpr int kPatienceMs = 20'000;

// The reader of a FIFO "tones" made in the folder for the run's tone log:
// opened before the run, so that its open finds a reader, and the pipe made
// as small as it goes, so that the run fills it long before its end and
// waits there, mid-way, once the test stops reading. -1 on a failure.
int SmallToneFifo(const TempFolder& folder) {
  const std::string fifo = folder.File("tones");
  if (mkfifo(fifo.c_str(), 0600) != 0) return -1;
  const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0 && fcntl(fd, F_SETPIPE_SZ, 4096) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

enum class StandardOutput { ToFile, Closed };

// A run of tonalux in the folder that the test watches while it goes; one
// still running when the test ends is killed.
class WatchedRun {
 public:
  WatchedRun(const std::vector<std::string>& args, const TempFolder& folder,
             StandardOutput out = StandardOutput::ToFile)
      : err_path_(folder.File(".stderr")),
        child_({.args = Command(args),
                .out = {out == StandardOutput::Closed ? "" : folder.File(".stdout")},
                .err = {err_path_},
                .folder = folder.Path()}) {
    if (!child_.Started()) ADD_FAILURE() << "cannot start " << TONALUX_BINARY;
    pid_ = child_.Pid();
    if (pid_ > 0)
      pidfd_ = int(syscall(SYS_pidfd_open, pid_, 0));  // glibc's wrapper lacks C linkage
    if (pid_ > 0 && pidfd_ < 0) ADD_FAILURE() << "pidfd_open: " << std::strerror(errno);
  }
  ~WatchedRun() {
    if (pidfd_ >= 0) close(pidfd_);
  }
  WatchedRun(const WatchedRun&) = delete;
  WatchedRun& operator=(const WatchedRun&) = delete;

  // Readable once the run has ended.
  int PidFd() const { return pidfd_; }
  void Kill(int signo) const {
    if (pid_ > 0) kill(pid_, signo);
  }

  // The wait status once the run has ended; nothing when it runs on past the
  // patience (it is then killed).
  std::optional<int> Wait() {
    if (pid_ <= 0) return std::nullopt;
    pollfd ended{pidfd_, POLLIN, 0};
    if (poll(&ended, 1, kPatienceMs) != 1) return std::nullopt;
    return Reap();
  }

  std::string Err() const { return Slurp(err_path_); }

 private:
  static std::vector<std::string> Command(const std::vector<std::string>& args) {
    std::vector<std::string> command{TONALUX_BINARY};
    command.insert(command.end(), args.begin(), args.end());
    return command;
  }
  int Reap() {
    pid_ = -1;
    return child_.WaitStatus();
  }

  std::string err_path_;
  testing_process::Child child_;
  pid_t pid_ = -1;
  int pidfd_ = -1;
};

// Reads the FIFO until it holds the header and one row of the tone log;
// false when the run ends first or the patience runs out.
bool ReadFirstRow(const host::FileDescriptor& fifo, const WatchedRun& run, std::string& log) {
  while (std::count(log.begin(), log.end(), '\n') < 2) {
    pollfd watched[] = {{fifo.Get(), POLLIN, 0}, {run.PidFd(), POLLIN, 0}};
    if (poll(watched, 2, kPatienceMs) <= 0) return false;
    if ((watched[0].revents & (POLLIN | POLLHUP)) == 0) return false;  // the run ended
    char bytes[256];
    const ssize_t n = read(fifo.Get(), bytes, sizeof bytes);
    if (n == 0) return false;
    if (n > 0) log.append(bytes, std::size_t(n));
  }
  return true;
}

// A signal that asks a headless run to end stops its virtual clock there:
// the report, the WAV and the record are finished for what ran, and then the
// process ends by the signal.
TEST(OutputFilesRunning, ASignalThatAsksStopsAHeadlessRunWithItsOutputsFinished) {
  TempFolder folder;
  // The run waits at the full pipe until the signal has come.
  const host::FileDescriptor reader(SmallToneFifo(folder));
  ASSERT_GE(reader.Get(), 0);
  WatchedRun run({"--headless", "--keys", "1@1000", "--report", "r.json", "--wav", "run.wav",
                  "--result", "results.jsonl", "--tones", "tones"},
                 folder);
  std::string log;
  ASSERT_TRUE(ReadFirstRow(reader, run, log)) << log << run.Err();
  run.Kill(SIGTERM);
  // Then read to the end, so that the run can go on to where it stops.
  for (;;) {
    pollfd watched[] = {{reader.Get(), POLLIN, 0}};
    ASSERT_GT(poll(watched, 1, kPatienceMs), 0) << run.Err();
    char bytes[4096];
    const ssize_t n = read(reader.Get(), bytes, sizeof bytes);
    if (n == 0) break;
    ASSERT_GT(n, 0) << std::strerror(errno);
  }
  const auto status = run.Wait();
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFSIGNALED(*status)) << "exit code " << WEXITSTATUS(*status) << run.Err();
  EXPECT_EQ(WTERMSIG(*status), SIGTERM);
  EXPECT_EQ(run.Err(), "");
  // Stopped long before the hour the sweep would have run to.
  const std::string report = Slurp(folder.File("r.json"));
  const std::size_t end_at = report.find("\"end_ms\":");
  ASSERT_NE(end_at, std::string::npos) << report;
  EXPECT_LT(std::stod(report.substr(end_at + 9)), 60'000) << report.substr(end_at, 30);
  const std::string wav = Slurp(folder.File("run.wav"));
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(Le32At(wav, 40), wav.size() - 44);
  const std::string record = Slurp(folder.File("results.jsonl"));
  EXPECT_NE(record.find("\"outcome\":\"host_ended\",\"exit_code\":null"), std::string::npos)
      << record;
}

TEST(OutputFilesRunning, ARunKilledMidWayLeavesNoFileBehind) {
  TempFolder folder;
  folder.Write("r.json", "old report");
  const host::FileDescriptor reader(SmallToneFifo(folder));
  ASSERT_GE(reader.Get(), 0);
  const auto before = folder.Names();
  WatchedRun run({"--headless", "--keys", "1@2000", "--max-ms", "3600000", "--report", "r.json",
                  "--wav", "a.wav", "--tones", "tones"},
                 folder);
  std::string log;
  ASSERT_TRUE(ReadFirstRow(reader, run, log)) << log << run.Err();
  EXPECT_EQ(log.rfind("at_ms,divisor,hz\n", 0), 0u) << log;
  run.Kill(SIGKILL);
  const auto status = run.Wait();
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFSIGNALED(*status)) << "the run ended before it was killed: " << run.Err();
  EXPECT_EQ(WTERMSIG(*status), SIGKILL);
  EXPECT_EQ(folder.Names(), before);
  EXPECT_EQ(Slurp(folder.File("r.json")), "old report");
}

// A WAV on a standard output that is a file is seen as it grows: killed
// mid-way, its header counts no more samples than it holds.
TEST(OutputFilesRunning, AWavKilledMidWayOnStandardOutputHasATruthfulHeader) {
  TempFolder folder;
  const host::FileDescriptor reader(SmallToneFifo(folder));
  ASSERT_GE(reader.Get(), 0);
  WatchedRun run(
      {"--headless", "--keys", "1@2000", "--report", "r.json", "--wav", "-", "--tones", "tones"},
      folder);
  std::string log;
  ASSERT_TRUE(ReadFirstRow(reader, run, log)) << log << run.Err();
  // Read on until the header counts samples, then no more: the run waits at
  // the full pipe, or is killed on its way there, wherever it is. Samples
  // reach the file before their count does, so their mere presence is not
  // enough: killed between the two, the header rightly counts none yet.
  const auto counted = [&] {
    const std::string wav = Slurp(folder.File(".stdout"));
    return wav.size() >= 44 && Le32At(wav, 40) > 0;
  };
  while (!counted()) {
    pollfd watched[] = {{reader.Get(), POLLIN, 0}, {run.PidFd(), POLLIN, 0}};
    ASSERT_GT(poll(watched, 2, kPatienceMs), 0);
    ASSERT_EQ(watched[1].revents, 0) << "the run ended first: " << run.Err();
    char bytes[4096];
    ASSERT_GT(read(reader.Get(), bytes, sizeof bytes), 0);
  }
  run.Kill(SIGKILL);
  const auto status = run.Wait();
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFSIGNALED(*status)) << "the run ended before it was killed: " << run.Err();
  const std::string wav = Slurp(folder.File(".stdout"));
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // Samples go first and their count after: never more counted than there.
  const std::uint32_t data = Le32At(wav, 40);
  EXPECT_GT(data, 0u);
  EXPECT_LE(data, wav.size() - 44);
  EXPECT_EQ(data % 4, 0u);
  // The RIFF size is rewritten after the data size: killed between the two,
  // it still counts the samples before this write, never more.
  const std::uint32_t riff = Le32At(wav, 4);
  EXPECT_GE(riff, 36u);
  EXPECT_LE(riff, data + 36);
  EXPECT_EQ((riff - 36) % 4, 0u);
  EXPECT_FALSE(std::filesystem::exists(folder.File("r.json")));
}

TEST(OutputFilesRunning, AFifoNoOneReadsIsRefusedBeforeTheRun) {
  const std::vector<std::vector<std::string>> cases = {
      {"--tones", "fifo"},
      {"--report", "fifo"},
      {"--report", "r.json", "--wav", "fifo"},
      {"--report", "r.json", "--tones", "link"},  // a symlink to it
  };
  for (const auto& outputs : cases) {
    std::string joined;
    for (const std::string& a : outputs) joined += a + " ";
    SCOPED_TRACE(joined);
    TempFolder folder;
    ASSERT_EQ(mkfifo(folder.File("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("fifo", folder.File("link").c_str()), 0);
    const auto before = folder.Names();
    std::vector<std::string> args = {"--headless", "--keys", "esc@2000"};
    args.insert(args.end(), outputs.begin(), outputs.end());
    WatchedRun run(args, folder);
    const auto status = run.Wait();
    ASSERT_TRUE(status) << "the run waits at the FIFO";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), kWriteFailed);
    const std::string err = run.Err();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("tonalux: no one reads the FIFO ", 0), 0u) << err;
    EXPECT_TRUE(Slurp(folder.File(".stdout")).empty());
    EXPECT_EQ(folder.Names(), before);
  }
}

// A closed standard output's number is the next file's: named through
// /dev/stdout, it would be another output's file, which it would corrupt.
TEST(OutputFilesRunning, AClosedStandardOutputNamedAsAFileIsRefusedBeforeTheRun) {
  const std::vector<std::vector<std::string>> cases = {
      {"--wav", "/dev/stdout"},
      {"--tones", "/proc/self/fd/1"},
      {"--result", "/dev/fd/1"},
  };
  for (const auto& outputs : cases) {
    SCOPED_TRACE(outputs.front());
    TempFolder folder;
    std::vector<std::string> args = {"--headless", "--keys", "1@1000 x@3000", "--report", "r.json"};
    args.insert(args.end(), outputs.begin(), outputs.end());
    WatchedRun run(args, folder, StandardOutput::Closed);
    const auto status = run.Wait();
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), kWriteFailed);
    const std::string err = run.Err();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("Bad file descriptor"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(folder.File("r.json")));
  }
}

// A closed standard error's number would go to the next file opened, a WAV
// say, and every message written meanwhile into its samples.
TEST(OutputFilesRunning, AClosedStandardStreamsNumberGoesToNoFile) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
    host::HoldClosedStandardStreams();
    const int file = open("/proc/self/exe", O_RDONLY);
    const bool held = file != STDIN_FILENO && file != STDERR_FILENO &&
                      fcntl(STDIN_FILENO, F_GETFD) >= 0 && fcntl(STDERR_FILENO, F_GETFD) >= 0;
    // Standard output is left closed, so that a run told to write there is
    // refused; its number the file took.
    _exit(held && file == STDOUT_FILENO ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
