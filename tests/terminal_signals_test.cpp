// Every way out of the terminal host gives the terminal back: each signal
// whose default ends the process, sent to the real program on a pty, and the
// faults of a probe program; the process then ends by the signal, the run's
// outputs kept as the signal's kind allows.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/signals/ending_signals.h"
#include "tests/pty_terminal.h"
#include "tests/run_tonalux.h"
#include "tests/wav_fields.h"

namespace {

using testing_cli::Slurp;
using testing_cli::TempFolder;
using testing_pty::PtyTerminal;
using testing_wav::Le32At;

const std::string kEarlierRecord = "{\"earlier\":1}\n";
const std::string kOldWav = "an older file, not a WAV";

const std::string kPrompt =
    "Type of test: [1] Low to High [2] High to Low [3] Display:  TRUE [ESC] quits";

// Where the run is when the signal comes.
enum class Moment {
  Opening,  // the program wiping the screen in
  Menu,     // the host waiting for a key
  Sweep,    // the program playing tones, polling the keyboard
};

struct Case {
  int signo;
  Moment moment;
};

std::string Name(const testing::TestParamInfo<Case>& info) {
  const char* moment[] = {"Opening", "Menu", "Sweep"};
  const char* abbrev = sigabbrev_np(info.param.signo);
  std::string name = abbrev != nullptr ? abbrev : "RT" + std::to_string(info.param.signo);
  if (info.param.signo >= SIGRTMIN && info.param.signo <= SIGRTMAX) {
    name = "RTMIN_" + std::to_string(info.param.signo - SIGRTMIN);
  }
  return name + "_" + moment[int(info.param.moment)];
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const int signo : host::EndingSignals::Caught()) {
    // The real-time signals behave alike: their ends and one between.
    if (signo > SIGRTMIN && signo < SIGRTMAX && signo != SIGRTMIN + 7) continue;
    for (const Moment moment : {Moment::Opening, Moment::Menu, Moment::Sweep}) {
      cases.push_back({signo, moment});
    }
  }
  return cases;
}

void UserScreen(PtyTerminal& t) { t.Show("user line 1\r\nuser line 2\r\n$ "); }

bool InProgramsScreen(const PtyTerminal& t) {
  return t.AltScreen() && !t.CursorVisible() && (t.Mode().c_lflag & ICANON) == 0;
}

// The user's terminal as it was: its mode, its screen and a cursor.
void ExpectGivenBack(const PtyTerminal& t) {
  const termios mode = t.Mode();
  EXPECT_NE(mode.c_lflag & ICANON, 0u);
  EXPECT_NE(mode.c_lflag & ECHO, 0u);
  EXPECT_NE(mode.c_lflag & ISIG, 0u);
  EXPECT_NE(mode.c_oflag & OPOST, 0u);
  EXPECT_FALSE(t.AltScreen());
  EXPECT_TRUE(t.CursorVisible());
  EXPECT_EQ(t.RowText(1), "user line 1");
  EXPECT_EQ(t.RowText(2), "user line 2");
}

void ExpectEndedBy(std::optional<int> status, int signo) {
  ASSERT_TRUE(status) << "still running";
  ASSERT_TRUE(WIFSIGNALED(*status)) << "exit code " << WEXITSTATUS(*status);
  EXPECT_EQ(WTERMSIG(*status), signo) << strsignal(WTERMSIG(*status));
}

class FatalSignal : public testing::TestWithParam<Case> {};

// The outputs of a run a signal ended mid-sweep. One that asks the run to
// end has them finished as the run's end would: its record line, a WAV whose
// header gives its length. After a fault they are as they were before the
// run, the last whole state: no record, the old WAV file in place.
void ExpectOutputsKept(int signo, const TempFolder& folder) {
  const std::string results = Slurp(folder.File("results.jsonl"));
  const std::string wav = Slurp(folder.File("run.wav"));
  // The faults, after which no code can safely go on.
  const std::vector<int> faults = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT, SIGSYS};
  if (std::ranges::find(faults, signo) != faults.end()) {
    EXPECT_EQ(results, kEarlierRecord);
    EXPECT_EQ(wav, kOldWav);
    return;
  }
  ASSERT_EQ(results.rfind(kEarlierRecord, 0), 0u) << results;
  const std::string line = results.substr(kEarlierRecord.size());
  EXPECT_NE(line.find("\"outcome\":\"host_ended\",\"exit_code\":null"), std::string::npos) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  EXPECT_TRUE(line.ends_with("\n")) << line;
  // A real-time run's header keeps room for RF64's sizes.
  constexpr std::size_t kHeaderBytes = 80;
  ASSERT_GT(wav.size(), kHeaderBytes);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(Le32At(wav, 4), wav.size() - 8);
  EXPECT_EQ(Le32At(wav, 76), wav.size() - kHeaderBytes);
}

TEST_P(FatalSignal, GivesTheTerminalBackAndEndsTheProcessByIt) {
  const auto [signo, moment] = GetParam();
  TempFolder folder;
  std::vector<std::string> args = {"--audio", "none"};
  if (moment == Moment::Sweep) {
    folder.Write("results.jsonl", kEarlierRecord);
    folder.Write("run.wav", kOldWav);
    args.insert(args.end(),
                {"--result", folder.File("results.jsonl"), "--wav", folder.File("run.wav")});
  }
  PtyTerminal t(80, 25);
  UserScreen(t);
  t.Start(args);
  ASSERT_TRUE(t.RunUntil([&] { return InProgramsScreen(t); }));
  if (moment != Moment::Opening) {
    ASSERT_TRUE(t.RunUntil([&] { return t.RowText(3) == kPrompt; })) << t.RowText(3);
  }
  if (moment == Moment::Sweep) {
    t.Send("1");
    ASSERT_TRUE(t.RunUntil([&] { return !t.RowText(4).empty(); }));
  }
  t.Kill(signo);
  ExpectEndedBy(t.WaitExit(), signo);
  ExpectGivenBack(t);
  if (moment == Moment::Sweep) ExpectOutputsKept(signo, folder);
}

INSTANTIATE_TEST_SUITE_P(EveryOne, FatalSignal, testing::ValuesIn(AllCases()), Name);

// Whether the signal's default action ends a process, as the kernel does it:
// a child that raises it with the default action either dies by it, goes on
// (ignored), or stops.
bool DefaultEndsTheProcess(int signo) {
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_DUMPABLE, 0);  // no core file for the ones that dump one
    signal(signo, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signo);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signo);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, WUNTRACED);
  if (WIFSTOPPED(status)) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return false;
  }
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
      << strsignal(signo);
  return WIFSIGNALED(status) && WTERMSIG(status) == signo;
}

TEST(FatalSignals, EveryCatchableSignalThatEndsAProcessIsCaught) {
  std::vector<int> expected;
  for (int signo = 1; signo <= SIGRTMAX; ++signo) {
    if (signo == SIGKILL || signo == SIGSTOP) continue;  // no handler can catch them
    if (signo > SIGSYS && signo < SIGRTMIN) continue;    // the C library's own, not to be sent
    if (DefaultEndsTheProcess(signo)) expected.push_back(signo);
  }
  EXPECT_EQ(host::EndingSignals::Caught(), expected);
}

// Keys typed after the program's last read are the shell's: the terminal's
// mode comes back without discarding them, by the handler or by unwinding.
TEST(FatalSignals, KeysTypedAfterTheLastReadStayForTheShell) {
  for (const int signo : {SIGUSR1, SIGTERM}) {
    SCOPED_TRACE(strsignal(signo));
    PtyTerminal t(80, 25);
    t.Start({"--audio", "none"});
    ASSERT_TRUE(t.RunUntil([&] { return t.RowText(3) == kPrompt; }));
    t.Stop();  // so that it reads nothing more
    t.Send("echo typed ahead\n");
    t.Kill(signo);  // delivered first when it goes on
    t.Kill(SIGCONT);
    ExpectEndedBy(t.WaitExit(), signo);
    EXPECT_EQ(t.PendingInput(), "echo typed ahead\n");
  }
}

// An exception that reaches std::terminate, and a stack overflow, in a
// program of the probe's own on the real terminal host.
TEST(FatalSignals, TerminateAndStackOverflowGiveTheTerminalBack) {
  const std::pair<const char*, int> faults[] = {{"terminate", SIGABRT}, {"overflow", SIGSEGV}};
  for (const auto& [fault, signo] : faults) {
    SCOPED_TRACE(fault);
    PtyTerminal t(80, 25);
    UserScreen(t);
    t.StartProgram(TONALUX_CRASH_PROBE, {fault, "--audio", "none"});
    ExpectEndedBy(t.WaitExit(), signo);
    EXPECT_NE(t.Output().find("\x1b[?1049h"), std::string::npos);  // it had taken the screen
    ExpectGivenBack(t);
  }
}

}  // namespace
