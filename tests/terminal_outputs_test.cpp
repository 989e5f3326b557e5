// The terminal host's outputs and refusals, in a real pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/core/exit_codes.h"
#include "tests/pty_terminal.h"
#include "tests/run_tonalux.h"
#include "tests/wav_fields.h"

namespace {

using testing_wav::Le32At;

using testing_cli::Slurp;
using testing_cli::TempFolder;
using testing_pty::PtyTerminal;

constexpr int kUsage = host::kExitUsage;
constexpr int kNoAudio = host::kExitNoAudio;
constexpr int kWriteFailed = host::kExitWriteFailed;
constexpr std::string_view kAlternateScreen = "\x1b[?1049h";

int ExitCode(std::optional<int> status) {
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

bool MenuShown(const PtyTerminal& t) { return t.RowText(3).rfind("Type of test:", 0) == 0; }

// The rows of a tone log after its header; fails the test on a broken one.
std::vector<std::string> Rows(const std::string& log) {
  EXPECT_EQ(log.rfind("at_ms,divisor,hz\n", 0), 0u) << log;
  EXPECT_TRUE(log.empty() || log.back() == '\n') << "a partial row: " << log;
  std::vector<std::string> rows;
  std::size_t at = log.find('\n');
  while (at != std::string::npos && at + 1 < log.size()) {
    const std::size_t next = log.find('\n', at + 1);
    rows.push_back(log.substr(at + 1, next - at - 1));
    EXPECT_EQ(std::count(rows.back().begin(), rows.back().end(), ','), 2) << rows.back();
    at = next;
  }
  return rows;
}

TEST(TerminalOutputs, RefusedBeforeTheScreenIsTouched) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int exit_code;
    std::string says;
  };
  const Case cases[] = {
      {{"--audio", "none", "--tones", "/dev/full"}, {}, kWriteFailed, "No space left on device"},
      {{"--audio", "none", "--tones", "-"}, {}, kUsage, "standard output"},
      {{"--audio", "none", "--wav", "-"}, {}, kUsage, "standard output"},
      {{"--audio", "none", "--tones", "/dev/tty"}, {}, kUsage, "the terminal and --tones"},
      {{"--audio", "none", "--result", "/dev/tty"}, {}, kUsage, "the terminal and --result"},
      // Binary bytes would reach the terminal as its commands.
      {{"--headless", "--report", "/dev/null", "--wav", "-"}, {}, kUsage, "is a terminal"},
      {{"--headless", "--report", "/dev/null", "--screenshot", "/dev/stdout"},
       {},
       kUsage,
       "is a terminal"},
      {{"--host", "window", "--audio", "none", "--wav", "/dev/tty"}, {}, kUsage, "is a terminal"},
      {{"--audio", "none", "--keys", "1@5"}, {}, kUsage, "headless host"},
      {{}, {"SDL_AUDIODRIVER=no-such-driver"}, kNoAudio, "no usable audio device ("},
  };
  // The line that names SDL's reason fits but for the reason.
  constexpr std::string_view kSdlReason = "Audio target 'no-such-driver' not available";
  for (const Case& c : cases) {
    PtyTerminal t(80, 25);
    t.Start(c.args, c.env);
    EXPECT_EQ(ExitCode(t.WaitExit()), c.exit_code) << c.says;
    const std::string& out = t.Output();
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(out.find(kAlternateScreen), std::string::npos) << c.says;
    // One line, that fits the terminal.
    const std::size_t first = out.find("tonalux: ");
    ASSERT_NE(first, std::string::npos) << out;
    const std::size_t end = out.find('\n', first);
    EXPECT_EQ(out.find("tonalux: ", first + 1), std::string::npos) << out;
    std::string line = out.substr(first, end - first);
    if (c.exit_code == kNoAudio) {
      const std::size_t reason = line.find(kSdlReason);
      ASSERT_NE(reason, std::string::npos) << line;
      line.erase(reason, kSdlReason.size());
    }
    EXPECT_LE(line.find_last_not_of("\r") + 1, 80u) << out;
  }
  PtyTerminal t(80, 25);
  t.Start({}, {"SDL_AUDIODRIVER=no-such-driver"});
  ASSERT_EQ(ExitCode(t.WaitExit()), kNoAudio);
  EXPECT_NE(t.Output().find("--audio none"), std::string::npos) << t.Output();
}

TEST(TerminalOutputs, TheToneLogGrowsAsItPlaysAndOutlivesSigterm) {
  TempFolder folder;
  const std::string log = folder.File("tones.csv");
  PtyTerminal t(80, 25);
  t.Start({"--audio", "none", "--tones", log});
  ASSERT_TRUE(t.RunUntil([&] { return MenuShown(t); })) << t.RowText(3);
  t.Send("1");
  // Rows are there while the sweep goes on, as `tail -f` would show them.
  const auto rows_logged = [&] {
    const std::string text = Slurp(log);
    return std::count(text.begin(), text.end(), '\n') - 1;
  };
  ASSERT_TRUE(t.RunUntil([&] { return rows_logged() >= 2; })) << Slurp(log);
  const std::size_t seen = Rows(Slurp(log)).size();
  t.Kill(SIGTERM);
  const auto status = t.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGTERM);
  const std::vector<std::string> rows = Rows(Slurp(log));
  EXPECT_GE(rows.size(), seen);
  EXPECT_FALSE(rows.empty());
}

// A real-time run's WAV keeps room in its header for RF64's sizes.
constexpr std::size_t kHeaderBytes = 80;

// The left channel's sample at a time of the run.
std::int16_t LeftAt(const std::string& wav, double at_ms) {
  const std::size_t frame = std::size_t(std::llround(at_ms * 48));
  const std::size_t at = kHeaderBytes + frame * 4;
  if (at + 2 > wav.size()) return 0;
  return std::int16_t(std::uint8_t(wav[at]) | std::uint8_t(wav[at + 1]) << 8);
}

// The WAV of a run in the terminal is written as it plays, whether the run
// ends as the program does or by a signal, and sounds where the log says.
TEST(TerminalOutputs, TheWavHoldsWhatTheToneLogSaysPlayed) {
  for (const bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "ended by SIGTERM" : "ended by the program");
    TempFolder folder;
    const std::string log = folder.File("tones.csv");
    const std::string wav_path = folder.File("sweep.wav");
    PtyTerminal t(80, 25);
    t.Start({"--audio", "none", "--tones", log, "--wav", wav_path});
    ASSERT_TRUE(t.RunUntil([&] { return MenuShown(t); })) << t.RowText(3);
    t.Send("1");
    ASSERT_TRUE(t.RunUntil([&] { return Rows(Slurp(log)).size() >= 30; })) << Slurp(log);
    if (by_signal) {
      t.Kill(SIGTERM);
    } else {
      t.Send("x");  // heard no more
      ASSERT_TRUE(t.RunUntil([&] { return t.RowText(5).rfind("You ended at", 0) == 0; }));
      t.Send("y");  // and leave
    }
    const auto status = t.WaitExit();
    ASSERT_TRUE(status);
    if (by_signal) {
      ASSERT_TRUE(WIFSIGNALED(*status));
    } else {
      ASSERT_EQ(ExitCode(status), 0);
    }
    const std::string wav = Slurp(wav_path);
    ASSERT_GT(wav.size(), kHeaderBytes);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(Le32At(wav, 76), wav.size() - kHeaderBytes);
    EXPECT_EQ(Le32At(wav, 4), wav.size() - 8);
    const std::vector<std::string> rows = Rows(Slurp(log));
    ASSERT_GE(rows.size(), 30u);
    // Each tone that lasts sounds a little after its row's time; the file
    // runs past the last row.
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
      const double at_ms = std::stod(rows[i]);
      const bool tone = rows[i].substr(rows[i].find(',') + 1, 2) != "0,";
      if (!tone || std::stod(rows[i + 1]) < at_ms + 8) continue;
      bool sounds = false;
      for (double ms = at_ms + 4; ms < at_ms + 8; ms += 0.05) sounds |= LeftAt(wav, ms) != 0;
      EXPECT_TRUE(sounds) << rows[i] << " in a file of " << (wav.size() - kHeaderBytes) / 4 / 48.0
                          << " ms";
    }
    const double last_ms = std::stod(rows.back());
    EXPECT_GE((wav.size() - kHeaderBytes) / 4, std::size_t(last_ms * 48));
  }
}

// A small file system of the test's own that fills during the run; none
// (the test is skipped) where mounting one is not allowed.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& folder) : folder_(folder) {
    mounted_ = mkdir(folder_.c_str(), 0755) == 0 && mount("tonalux-test", folder_.c_str(), "tmpfs",
                                                          MS_NOSUID | MS_NODEV, "size=64k") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// The disk fills under a real-time run's WAV: the run goes on, exits 5 with
// one line naming --wav, and its record says 5, not the program's 0.
TEST(TerminalOutputs, ADiskFilledDuringTheRunIsExit5InTheRecordToo) {
  TempFolder folder;
  const SmallFileSystem small(folder.File("small"));
  if (!small.Mounted()) GTEST_SKIP() << "no tmpfs of the test's own: mounting needs root";
  const std::string results = folder.File("results.jsonl");
  PtyTerminal t(80, 25);
  t.Start({"--audio", "none", "--wav", folder.File("small/run.wav"), "--result", results});
  ASSERT_TRUE(t.RunUntil([&] { return MenuShown(t); })) << t.RowText(3);
  t.Send("1");
  // Past a second of sound: more than the file system holds.
  ASSERT_TRUE(t.RunUntil([&] { return std::atoi(t.RowText(5).c_str()) >= 200; }));
  t.Send("x");
  ASSERT_TRUE(t.RunUntil([&] { return t.RowText(5).rfind("You ended at", 0) == 0; }));
  t.Send("y");
  EXPECT_EQ(ExitCode(t.WaitExit()), kWriteFailed);
  EXPECT_NE(t.Output().find("cannot write --wav"), std::string::npos) << t.Output();
  EXPECT_NE(t.Output().find("No space left on device"), std::string::npos) << t.Output();
  const std::string record = Slurp(results);
  EXPECT_NE(record.find("\"outcome\":\"sweep\",\"exit_code\":5,"), std::string::npos) << record;
}

// Fills the file system until it takes no more.
void Fill(const std::string& path) {
  FILE* filler = std::fopen(path.c_str(), "w");
  ASSERT_NE(filler, nullptr);
  const std::string block(4096, 'x');
  while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
         std::fflush(filler) == 0) {
  }
  std::fclose(filler);
}

// A full disk: each output is refused or fails with its line and exit 5, and
// none leaves an empty file it made.
TEST(TerminalOutputs, AFullDiskLeavesNoEmptyNewFile) {
  TempFolder folder;
  const SmallFileSystem small(folder.File("small"));
  if (!small.Mounted()) GTEST_SKIP() << "no tmpfs of the test's own: mounting needs root";
  ASSERT_EQ(mkdir(folder.File("small/state").c_str(), 0700), 0);
  Fill(folder.File("small/filler"));
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--tones", "small/t.csv"}, "cannot write --tones"},
      {{"--result", "small/r.jsonl"}, "cannot write --result"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--headless", "--keys", "esc@2000"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto o = testing_cli::RunTonalux(args, folder);
    EXPECT_EQ(o.exit_code, kWriteFailed) << c.says << ": " << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("No space left on device"), std::string::npos) << o.err;
  }
  EXPECT_FALSE(std::filesystem::exists(folder.File("small/t.csv")));
  EXPECT_FALSE(std::filesystem::exists(folder.File("small/r.jsonl")));
  // The state folder's record, which no option asked for, is not called --result.
  PtyTerminal t(80, 25);
  t.Start({"--audio", "none"}, {"XDG_STATE_HOME=" + folder.File("small/state")});
  ASSERT_TRUE(t.RunUntil([&] { return MenuShown(t); })) << t.RowText(3);
  t.Send("\x1b");
  EXPECT_EQ(ExitCode(t.WaitExit()), kWriteFailed) << t.Output();
  EXPECT_NE(t.Output().find("no record kept: cannot write '"), std::string::npos) << t.Output();
  EXPECT_EQ(t.Output().find("--result"), std::string::npos) << t.Output();
  EXPECT_FALSE(std::filesystem::exists(folder.File("small/state/tonalux/results.jsonl")));
}

}  // namespace
