// Job control on a real terminal: the program stopped and continued under an
// interactive bash, as a user's shell does it, gives the terminal back and
// takes it again; and, leading its session where no stop can take effect, a
// pasted flood neither hangs it nor grows its memory.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include "tests/pty_terminal.h"
#include "tests/run_tonalux.h"

namespace {

using testing_pty::PtyTerminal;

const std::string kPrompt =
    "Type of test: [1] Low to High [2] High to Low [3] Display:  TRUE [ESC] quits";
const std::string kRising = "Beginning Test at 1 Hz (Ending at 32000)";
constexpr int kMenuRow = 3;
// Generous: the runs go on at once, and only a fault waits this long.
constexpr int kLongWaitMs = 20000;

bool InProgramsScreen(const PtyTerminal& t) {
  const termios mode = t.Mode();
  return t.AltScreen() && !t.CursorVisible() && (mode.c_lflag & (ICANON | ECHO | ISIG)) == 0 &&
         (mode.c_iflag & IXON) == 0 && (mode.c_oflag & OPOST) == 0;
}

int RowsHolding(const PtyTerminal& t, std::string_view text) {
  int rows = 0;
  for (int row = 1; row <= 25; ++row) rows += t.RowText(row).find(text) != std::string::npos;
  return rows;
}

bool ScreenHolds(const PtyTerminal& t, std::string_view text) { return RowsHolding(t, text) > 0; }

// The state letter of /proc/PID/stat: 'T' while stopped.
char StateOf(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t name_end = line.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= line.size() ? '?' : line[name_end + 2];
}

// How many times the process has been switched out: it grows when it ran.
long SwitchesOf(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  long switches = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.find("ctxt_switches:") != std::string::npos) {
      switches += std::stol(line.substr(line.find(':') + 1));
    }
  }
  return switches;
}

// The one child of a process, or -1.
int ChildOf(int pid) {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  int child = -1;
  children >> child;
  return child;
}

std::string Slurp(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Whether the tone log (ms, divisor, Hz, under a header) shows a tone
// silenced and played on within a millisecond of the program's clock: a
// pause that held the clock, however long the process was stopped.
bool HeldTone(const std::string& log) {
  constexpr double kHostsOwnWorkMs = 1;
  std::istringstream lines(log);
  std::string line;
  std::getline(lines, line);
  double silent_at = -1;
  long playing = 0;
  while (std::getline(lines, line)) {
    double at = 0;
    long divisor = 0;
    char comma = 0;
    if (!(std::istringstream(line) >> at >> comma >> divisor)) return false;
    if (silent_at >= 0 && divisor == playing && at - silent_at < kHostsOwnWorkMs) return true;
    silent_at = divisor == 0 ? at : -1;
    if (divisor != 0) playing = divisor;
  }
  return false;
}

// The figure of a sweep's running row, or 0.
int Figure(const std::string& row) { return std::atoi(row.c_str()); }

// An interactive bash on the terminal, with tonalux started from it as a job.
class UnderShell {
 public:
  UnderShell() : t(80, 25) {}

  void Start(const std::vector<std::string>& extra = {}) {
    t.StartProgram("/bin/bash", {"--norc", "--noprofile", "-i"},
                   {"PS1=$ ", "PROMPT_COMMAND=", "HISTFILE=/dev/null", "TERM=xterm-256color"});
    ASSERT_TRUE(t.RunUntil([&] { return t.RowText(1) == "$"; }, kLongWaitMs)) << t.RowText(1);
    std::string command = std::string(TONALUX_BINARY) + " --audio none";
    for (const std::string& arg : extra) command += " " + arg;
    t.Send(command + "\r");
    ASSERT_TRUE(t.RunUntil([&] { return InProgramsScreen(t) && t.RowText(kMenuRow) == kPrompt; },
                           kLongWaitMs))
        << t.RowText(kMenuRow);
    program = ChildOf(t.Pid());
    ASSERT_GT(program, 0);
  }

  bool Stopped() const { return StateOf(program) == 'T'; }

  // The shell's prompt after the line that says the job stopped.
  bool ShellShowsStopped() const {
    return ScreenHolds(t, "Stopped") && t.RowText(t.CursorRow()).starts_with("$");
  }

  PtyTerminal t;
  int program = -1;
};

enum class HowStopped { TypedCtrlZ, Tstp, Stop, Ttin, Ttou };
enum class Where { Menu, Sweep };

struct Case {
  HowStopped how;
  Where where;
};

std::string Name(const testing::TestParamInfo<Case>& info) {
  const char* how[] = {"TypedCtrlZ", "SIGTSTP", "SIGSTOP", "SIGTTIN", "SIGTTOU"};
  return std::string(how[int(info.param.how)]) +
         (info.param.where == Where::Menu ? "_AtTheMenu" : "_MidSweep");
}

class StoppedAndContinued : public testing::TestWithParam<Case> {};

TEST_P(StoppedAndContinued, GivesTheTerminalBackAndTakesItAgain) {
  const auto [how, where] = GetParam();
  const testing_cli::TempFolder folder;
  const std::string tones = folder.File("tones.csv");
  UnderShell shell;
  ASSERT_NO_FATAL_FAILURE(shell.Start({"--tones", tones}));
  PtyTerminal& t = shell.t;
  if (where == Where::Sweep) {
    t.Send("1");
    // Past the lowest steps, which the speaker cannot sound.
    ASSERT_TRUE(t.RunUntil([&] { return Figure(t.RowText(kMenuRow + 2)) >= 100; }, kLongWaitMs));
  }

  switch (how) {
    case HowStopped::TypedCtrlZ: t.Send("\x1a"); break;
    case HowStopped::Tstp: kill(shell.program, SIGTSTP); break;
    case HowStopped::Stop: kill(shell.program, SIGSTOP); break;
    case HowStopped::Ttin: kill(shell.program, SIGTTIN); break;
    case HowStopped::Ttou: kill(shell.program, SIGTTOU); break;
  }
  ASSERT_TRUE(
      t.RunUntil([&] { return shell.Stopped() && shell.ShellShowsStopped(); }, kLongWaitMs));
  // SIGSTOP cannot be caught: the shell's own mode comes back, but the
  // program's screen and hidden cursor stay until it goes on.
  if (how != HowStopped::Stop) {
    EXPECT_FALSE(t.AltScreen());
    EXPECT_TRUE(t.CursorVisible());
  }

  t.Send("fg\r");
  // Raw again, and the whole screen drawn again: nothing of the shell's is
  // left on it.
  ASSERT_TRUE(t.RunUntil(
      [&] {
        return InProgramsScreen(t) && t.RowText(kMenuRow) == kPrompt && !shell.Stopped() &&
               !ScreenHolds(t, "Stopped") && !ScreenHolds(t, "$ fg");
      },
      kLongWaitMs))
      << t.RowText(kMenuRow);

  // A typed key acts: it starts the sweep, or stops it with a true verdict.
  if (where == Where::Menu) {
    t.Send("1");
    ASSERT_TRUE(t.RunUntil([&] { return t.RowText(kMenuRow + 1) == kRising; }, kLongWaitMs));
  }
  t.Send("x");
  ASSERT_TRUE(
      t.RunUntil([&] { return t.RowText(kMenuRow + 2).starts_with("You ended at "); }, kLongWaitMs))
      << t.RowText(kMenuRow + 2);
  t.Send("y");
  ASSERT_TRUE(t.RunUntil([&] { return !t.AltScreen() && ChildOf(t.Pid()) < 0; }, kLongWaitMs));
  t.Send("echo \"exit=$?\"\r");
  EXPECT_TRUE(t.RunUntil([&] { return ScreenHolds(t, "exit=0"); }, kLongWaitMs));

  // Stopped mid-sweep by a signal it can catch, the tone and the clock were
  // held. SIGSTOP leaves no such mark: nothing can hold them.
  if (where == Where::Sweep && how != HowStopped::Stop) {
    EXPECT_TRUE(HeldTone(Slurp(tones))) << Slurp(tones);
  }
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const HowStopped how : {HowStopped::TypedCtrlZ, HowStopped::Tstp, HowStopped::Stop,
                               HowStopped::Ttin, HowStopped::Ttou}) {
    for (const Where where : {Where::Menu, Where::Sweep}) cases.push_back({how, where});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EachWay, StoppedAndContinued, testing::ValuesIn(AllCases()), Name);

// Continued in the background, the run stops again at once, touching
// neither the shell's screen nor its mode, until it is brought back.
TEST(StoppedAndContinued, InTheBackgroundItWaitsForTheForeground) {
  UnderShell shell;
  ASSERT_NO_FATAL_FAILURE(shell.Start());
  PtyTerminal& t = shell.t;
  t.Send("\x1a");
  ASSERT_TRUE(
      t.RunUntil([&] { return shell.Stopped() && shell.ShellShowsStopped(); }, kLongWaitMs));
  const long switches = SwitchesOf(shell.program);
  t.Send("bg\r");
  // It ran, and stopped again.
  ASSERT_TRUE(t.RunUntil([&] { return SwitchesOf(shell.program) != switches && shell.Stopped(); },
                         kLongWaitMs));
  // The shell tells of the second stop at its next prompt.
  t.Send("echo shell\r");
  ASSERT_TRUE(t.RunUntil([&] { return RowsHolding(t, "Stopped") == 2 && ScreenHolds(t, "shell"); },
                         kLongWaitMs));
  EXPECT_TRUE(shell.Stopped());
  EXPECT_FALSE(t.AltScreen());
  EXPECT_TRUE(t.CursorVisible());
  t.Send("fg\r");
  ASSERT_TRUE(t.RunUntil([&] { return InProgramsScreen(t) && t.RowText(kMenuRow) == kPrompt; },
                         kLongWaitMs));
  t.Send("\x1b");
  ASSERT_TRUE(t.RunUntil([&] { return !t.AltScreen() && ChildOf(t.Pid()) < 0; }, kLongWaitMs));
}

// The run leads its session, as under `tmux new 'exec tonalux'` or
// `ssh -t host tonalux`: no stop takes effect there, so Ctrl-Z does nothing,
// and the terminal is never out of raw mode for ^S to stop its output.
std::string CtrlZCtrlS(std::size_t pairs) {
  std::string bytes;
  for (std::size_t i = 0; i < pairs; ++i) bytes += "\x1a\x13";
  return bytes;
}

// Random bytes but those that end the menu or start a sweep, so that the
// menu waits on after them: ESC, Ctrl-C, '1' and '2', and the Meta forms (a
// byte of 80h or more that is no UTF-8) of Alt+N, Alt+M and Alt+], whose
// scan codes the program reads as '1', '2' and ESC.
std::string RandomBytes(std::size_t size) {
  constexpr std::string_view kActing =
      "\x1b\x03"
      "12";
  constexpr std::string_view kActingWithMeta = "nNmM]}";
  std::mt19937 random(2112);
  std::string bytes;
  bytes.reserve(size);
  while (bytes.size() < size) {
    const char c = char(random() & 0xFF);
    const bool meta =
        (c & 0x80) != 0 && kActingWithMeta.find(char(c & 0x7F)) != std::string_view::npos;
    if (kActing.find(c) == std::string_view::npos && !meta) bytes += c;
  }
  return bytes;
}

struct Flood {
  const char* name;
  std::string bytes;
};

// The peak memory of a run that pastes the bytes at the menu, then ESC.
long PeakOfARunPasting(std::string_view bytes) {
  PtyTerminal t(80, 25);
  t.Start({"--audio", "none"});
  EXPECT_TRUE(t.RunUntil([&] { return t.RowText(kMenuRow) == kPrompt; }, kLongWaitMs));
  EXPECT_TRUE(t.Paste(bytes)) << "the program stopped reading: " << t.RowText(kMenuRow) << " / "
                              << t.RowText(kMenuRow + 1) << " / " << t.RowText(kMenuRow + 2)
                              << " / " << t.RowText(kMenuRow + 3);
  // Still answering, on its screen, raw.
  EXPECT_TRUE(InProgramsScreen(t));
  const long peak = t.PeakRssKib().value_or(0);
  t.Send("\x1b");
  const auto status = t.WaitExit(kLongWaitMs);
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << (status ? "status " + std::to_string(*status) : "still running");
  EXPECT_FALSE(t.AltScreen());
  return peak;
}

TEST(LeadingItsSession, AFloodLeavesItAnsweringWithItsMemoryBounded) {
  const long quiet = PeakOfARunPasting("");
  ASSERT_GT(quiet, 0);
  const Flood floods[] = {
      {"^Z^S", CtrlZCtrlS(1 << 20)},
      {"random bytes", RandomBytes(std::size_t(6) << 20)},
  };
  for (const Flood& flood : floods) {
    SCOPED_TRACE(flood.name);
    const long peak = PeakOfARunPasting(flood.bytes);
    // A key's time kept for each of 6 million keys would be 48 MiB.
#ifndef TONALUX_SANITIZED
    EXPECT_LE(peak, quiet + 8 * 1024)
        << "quiet run " << quiet << " KiB, flooded " << peak << " KiB";
#endif
    std::cout << flood.name << ": " << flood.bytes.size() << " bytes, peak " << peak
              << " KiB (quiet run " << quiet << " KiB)\n";
  }
}

// ESC, then the rest of a paste of ^S still coming as the run ends: the
// terminal stays raw until the farewell is written, so that no ^S stops the
// output before it.
TEST(LeadingItsSession, APasteGoingOnAsTheRunEndsDoesNotHoldTheFarewell) {
  PtyTerminal t(80, 25);
  t.Start({"--audio", "none"});
  ASSERT_TRUE(t.RunUntil([&] { return t.RowText(kMenuRow) == kPrompt; }, kLongWaitMs));
  // Far more than the run takes to end; the paste stops when it has ended.
  t.Paste("\x1b" + std::string(std::size_t(16) << 20, '\x13'));
  const auto status = t.WaitExit(kLongWaitMs);
  ASSERT_TRUE(status) << "still running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  EXPECT_FALSE(t.AltScreen());
  EXPECT_TRUE(ScreenHolds(t, "Thanks for using"));
  // Written raw: its line ends are the program's own, not the terminal's
  // cooked CR LF for LF.
  const std::string& output = t.Output();
  ASSERT_GE(output.size(), 16u);
  EXPECT_TRUE(output.ends_with("\x1b[0m\r\n")) << output.substr(output.size() - 16);
}

}  // namespace
