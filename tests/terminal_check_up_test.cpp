// tonalux --check-up in a real terminal: the settings it would ignore
// refused, and a check-up on a pseudo-terminal with a fixed seed, its keys
// typed, through a sound device of SDL's that needs no card: its lines, its
// runs' farewells, its ways out and its records.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/core/check_up_plan.h"
#include "platform/host/core/exit_codes.h"
#include "tests/pty_terminal.h"
#include "tests/run_tonalux.h"

namespace {

using testing_cli::Outcome;
using testing_cli::RunTonalux;
using testing_cli::Slurp;
using testing_cli::TempFolder;
using testing_pty::PtyTerminal;

std::string Joined(const std::vector<std::string>& args) {
  std::string joined;
  for (const std::string& a : args) joined += a + " ";
  return joined;
}

TEST(TerminalCheckUp, RefusesWhatItWouldIgnore) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"--check-up", "--audio", "none"},
       "--audio none is silence: --check-up plays on the sound card"},
      {{"--check-up", "--ear", "left"},
       "--ear is not for --check-up, which chooses each run's ear: drop it"},
      {{"--check-up", "--wav", "w.wav"},
       "--wav is not for --check-up, whose runs would each replace the file: drop it"},
      {{"--check-up", "--tones", "t.csv"},
       "--tones is not for --check-up, whose runs would each replace the file: drop it"},
      {{"--check-up", "--headless"},
       "--check-up is for the terminal host and window host: drop --headless"},
      {{"--check-up-seed", "1f"}, "--check-up-seed is the check-up's: add --check-up"},
      {{"--check-up", "--check-up-seed", "1g"},
       "--check-up-seed wants 1 to 16 hex digits, as a check-up's id in its record, not '1g'"},
      {{"--check-up", "--check-up-seed", "00000000000000001"},
       "--check-up-seed wants 1 to 16 hex digits"},
      {{"--check-up", "--check-up-seed", ""}, "--check-up-seed wants 1 to 16 hex digits"},
      {{"--check-up", "--sound-check"},
       "--check-up is not for --sound-check, which writes no file: drop one"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const Outcome o = RunTonalux(c.args, folder);
    EXPECT_EQ(o.exit_code, host::kExitUsage) << Joined(c.args);
    EXPECT_EQ(o.err.substr(0, o.err.find('\n') + 1).find(c.says), 9u) << Joined(c.args) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << Joined(c.args) << o.err;
    EXPECT_EQ(o.out, "") << Joined(c.args);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{}) << Joined(c.args);
  }
}

// The seed every check-up here runs with, as its id and as the option takes it.
constexpr std::uint64_t kSeed = 0x1f;
const std::string kSeedId = "000000000000001f";
// Generous: only a fault waits this long for what comes next.
constexpr int kLongWaitMs = 30000;

// What the seed plays: step 1's channels as keyed, step 2's quietest tones.
struct Plan {
  std::string channels;  // l, r or b per trial
  std::string quietest;  // 1, 2 or 3 per trial
};
Plan PlanOf(std::uint64_t seed) {
  host::CheckUpRandom random(seed);
  Plan plan;
  for (const host::Ear ear : host::ChannelTrials(random)) {
    plan.channels += ear == host::Ear::Left ? 'l' : ear == host::Ear::Right ? 'r' : 'b';
  }
  for (const host::AntiphaseTrial& trial : host::AntiphaseTrials(random)) {
    plan.quietest += char('0' + trial.quietest);
  }
  return plan;
}

// The screen's rows, for a failure's message.
std::string ScreenOf(const PtyTerminal& t) {
  std::string rows;
  for (int row = 1; row <= 25; ++row) rows += t.RowText(row) + "\n";
  return rows;
}

bool Cooked(const PtyTerminal& t) {
  const termios mode = t.Mode();
  return (mode.c_lflag & (ICANON | ECHO | ISIG)) == (ICANON | ECHO | ISIG) &&
         (mode.c_oflag & OPOST) != 0;
}

// The user's terminal as it was: its mode, its own screen, a cursor.
void ExpectGivenBack(const PtyTerminal& t) {
  EXPECT_TRUE(Cooked(t));
  EXPECT_FALSE(t.AltScreen());
  EXPECT_TRUE(t.CursorVisible());
}

// A check-up on a terminal of 80x25 with a fixed seed, its sound through
// SDL's dummy driver, its records in the test's folder.
class CheckUp {
 public:
  explicit CheckUp(std::vector<std::string> extra = {}) : t(80, 25) {
    std::vector<std::string> args = {"--check-up", "--check-up-seed", "1f", "--result", Results()};
    args.insert(args.end(), extra.begin(), extra.end());
    t.Start(args, {"SDL_AUDIODRIVER=dummy"});
  }

  std::string Results() const { return folder.File("results.jsonl"); }

  // How many rows of the screen hold the text.
  int Rows(std::string_view text) const {
    int rows = 0;
    for (int row = 1; row <= 25; ++row) rows += t.RowText(row).find(text) != std::string::npos;
    return rows;
  }
  // Waits until the text is on the screen in `count` rows.
  bool Shows(std::string_view text, int count = 1) {
    return t.RunUntil([&] { return Rows(text) >= count; }, kLongWaitMs);
  }
  // The lines the file holds, each parsed.
  std::vector<nlohmann::json> Records() const {
    std::vector<nlohmann::json> records;
    std::istringstream lines(Slurp(Results()));
    for (std::string line; std::getline(lines, line);) {
      records.push_back(nlohmann::json::parse(line, nullptr, false));
    }
    return records;
  }
  // Step 1's trials answered as the plan says, the first `answered` of them.
  void AnswerChannels(const std::string& answers) {
    ASSERT_TRUE(Shows("Press Space to begin, Esc to leave."));
    t.Send(" ");
    for (std::size_t i = 0; i < answers.size(); ++i) {
      ASSERT_TRUE(Shows("Heard in: L, R, B (both) or N (nothing)?", int(i) + 1)) << i;
      t.Send(std::string(1, answers[i]));
    }
  }

  TempFolder folder;
  PtyTerminal t;
};

// Esc between steps leaves the check-up, its record kept as far as it went;
// Esc typed while a tone plays leaves at the question after it.
TEST(TerminalCheckUp, EscLeavesWithWhatWasDoneKept) {
  for (const bool during_tone : {false, true}) {
    SCOPED_TRACE(during_tone ? "Esc during the tone" : "Esc at the question");
    CheckUp c;
    const Plan plan = PlanOf(kSeed);
    c.AnswerChannels(plan.channels.substr(0, 2));
    if (during_tone) {
      c.t.Send("\x1b");
    } else {
      ASSERT_TRUE(c.Shows("Heard in: L, R, B (both) or N (nothing)?", 3));
      c.t.Send("\x1b");
    }
    const auto status = c.t.WaitExit(kLongWaitMs);
    ASSERT_TRUE(status && WIFEXITED(*status)) << ScreenOf(c.t);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    ExpectGivenBack(c.t);
    const auto records = c.Records();
    ASSERT_EQ(records.size(), 1u) << Slurp(c.Results());
    const nlohmann::json& line = records[0];
    EXPECT_EQ(line["kind"], "check_up");
    EXPECT_EQ(line["id"], kSeedId);
    EXPECT_EQ(line["complete"], false);
    EXPECT_EQ(line["host"], "terminal");
    ASSERT_EQ(line["channels"]["trials"].size(), 2u) << line;
    EXPECT_TRUE(line["channels"]["outcome"].is_null()) << line;
  }
}

const std::string kMenu =
    "Type of test: [1] Low to High [2] High to Low [3] Display:  TRUE [ESC] quits";
constexpr int kMenuRow = 3;
const std::string kStartRun = "Press Space to start the run, Esc to leave.";
const std::string kFarewell = "Thanks for using";
// A step that waits out its tones takes up to this long to give way.
constexpr int kStepWaitMs = 90000;

// Step 1 answered as one who hears nothing on the left: the check-up goes on
// with the right ear alone.
std::string DeafOnTheLeft(const std::string& channels) {
  std::string answers;
  for (const char c : channels) answers += c == 'l' ? 'n' : 'r';
  return answers;
}

// The last row that holds the text, 0 for none.
int LastRowOf(const PtyTerminal& t, std::string_view text) {
  for (int row = 25; row >= 1; --row) {
    if (t.RowText(row).find(text) != std::string::npos) return row;
  }
  return 0;
}

// The text written since `from` once the alternate screen was left,
// without its control sequences (the farewell has one before each cell).
std::string TextOnTheUsersScreen(const std::string& output, std::size_t from) {
  const std::size_t left = output.find("\x1b[?1049l", from);
  if (left == std::string::npos) return "";
  std::string text;
  for (std::size_t i = left; i < output.size(); ++i) {
    if (output[i] != '\x1b') {
      text += output[i];
      continue;
    }
    // ESC [ parameters, then one final byte from @ to ~.
    if (i + 1 < output.size() && output[i + 1] == '[') {
      for (i += 2; i < output.size() && (output[i] < '@' || output[i] > '~'); ++i) {
      }
    }
  }
  return text;
}

// Back on the user's screen after a run: its farewell on a row of its own,
// below the line that asked for the run, which it leaves whole.
void ExpectFarewellBelowThePrompt(const PtyTerminal& t) {
  const int farewell = LastRowOf(t, kFarewell);
  ASSERT_GT(farewell, 1) << ScreenOf(t);
  EXPECT_EQ(t.RowText(farewell - 1), kStartRun) << "row " << farewell;
  // Where the program writes it: from column 6.
  EXPECT_TRUE(t.RowText(farewell).starts_with("     \u25ba Thanks for using"))
      << t.RowText(farewell);
}

// A run at the program's menu: Esc quits it; otherwise a rising sweep stopped
// by a key once it has passed 1000 Hz, and the closing wait ended.
enum class AtTheMenu { Quit, RisingSweep };
void OneRun(CheckUp& c, int run, AtTheMenu at_menu) {
  // The line that asks for this run, below the last run's farewell.
  ASSERT_TRUE(c.t.RunUntil(
      [&] { return !c.t.AltScreen() && LastRowOf(c.t, kStartRun) > LastRowOf(c.t, kFarewell); },
      kStepWaitMs))
      << ScreenOf(c.t);
  c.t.Send(" ");
  ASSERT_TRUE(
      c.t.RunUntil([&] { return c.t.AltScreen() && c.t.RowText(kMenuRow) == kMenu; }, kLongWaitMs))
      << "run " << run << "\n"
      << ScreenOf(c.t);
  // What this run writes from here on: its farewell comes only after it.
  const std::size_t in_the_run = c.t.Output().size();
  if (at_menu == AtTheMenu::Quit) {
    c.t.Send("\x1b");
  } else {
    c.t.Send("1");
    ASSERT_TRUE(c.t.RunUntil([&] { return std::atoi(c.t.RowText(kMenuRow + 2).c_str()) >= 1000; },
                             kLongWaitMs));
    c.t.Send(" ");
    ASSERT_TRUE(c.t.RunUntil(
        [&] { return c.t.RowText(kMenuRow + 2).rfind("You ended at", 0) == 0; }, kLongWaitMs));
    c.t.Send(" ");
  }
  // This run's farewell, not an earlier one's: written on the user's screen
  // since the run began. The check-up's next line may follow it at once, so
  // the wait holds on what was written, not on which line is the last.
  ASSERT_TRUE(c.t.RunUntil(
      [&] {
        return !c.t.AltScreen() &&
               TextOnTheUsersScreen(c.t.Output(), in_the_run).find(kFarewell) != std::string::npos;
      },
      kLongWaitMs))
      << "run " << run << "\n"
      << ScreenOf(c.t);
  ExpectFarewellBelowThePrompt(c.t);
}

// Up to the catch trials: step 1 as one deaf on the left, step 2 answered
// right, step 3 let go by; the runs follow.
void ToTheRuns(CheckUp& c) {
  const Plan plan = PlanOf(kSeed);
  ASSERT_TRUE(c.Shows("The check-up takes about 15 minutes."));
  EXPECT_TRUE(c.Shows("headphones on")) << ScreenOf(c.t);
  EXPECT_TRUE(c.Shows("a quiet room, and the system volume set and left alone.")) << ScreenOf(c.t);
  c.AnswerChannels(DeafOnTheLeft(plan.channels));
  ASSERT_TRUE(c.Shows("Your left ear heard none of its tones.")) << ScreenOf(c.t);
  for (std::size_t i = 0; i < plan.quietest.size(); ++i) {
    ASSERT_TRUE(c.Shows("The quietest: 1, 2 or 3?", int(i) + 1)) << i;
    c.t.Send(std::string(1, plan.quietest[i]));
  }
  ASSERT_TRUE(c.t.RunUntil([&] { return c.Rows("Step 4 of 5, right: three rising sweeps.") > 0; },
                           kStepWaitMs))
      << ScreenOf(c.t);
}

// A whole check-up: its lines; runs of the program between them whose
// farewells stay on the screen, a run quit at the menu offered again; the
// catch trials; the result; and the records of the runs and the check-up.
TEST(TerminalCheckUp, AWholeCheckUpKeepsEachRunsFarewellAndItsRecords) {
  CheckUp c;
  ToTheRuns(c);
  if (HasFatalFailure()) return;
  OneRun(c, 0, AtTheMenu::Quit);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(c.Shows("That run does not count: only a rising sweep stopped by a key does."));
  ASSERT_TRUE(c.Shows("Space runs it again, Esc leaves the check-up."));
  c.t.Send(" ");
  // Three runs, and more while they lie far apart.
  int runs = 0;
  while (c.Rows("Step 5 of 5, right:") == 0) {
    ASSERT_LT(runs, 5) << ScreenOf(c.t);
    OneRun(c, ++runs, AtTheMenu::RisingSweep);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(c.t.RunUntil(
        [&] {
          return c.Rows("Step 5 of 5, right:") > 0 ||
                 LastRowOf(c.t, kStartRun) > LastRowOf(c.t, kFarewell);
        },
        kLongWaitMs));
  }
  ASSERT_TRUE(c.Shows("Press Space to start, Esc to leave."));
  c.t.Send(" ");
  // No key at any probe: the two that should be heard are missed.
  ASSERT_TRUE(
      c.t.RunUntil([&] { return c.Rows("right: ") > 0 && c.Rows("trust: fair") > 0; }, kStepWaitMs))
      << ScreenOf(c.t);
  const auto status = c.t.WaitExit(kLongWaitMs);
  ASSERT_TRUE(status && WIFEXITED(*status)) << ScreenOf(c.t);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  ExpectGivenBack(c.t);

  const auto records = c.Records();
  ASSERT_EQ(records.size(), std::size_t(runs) + 2) << Slurp(c.Results());
  for (std::size_t i = 0; i + 1 < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i]["kind"], "run");
    EXPECT_EQ(records[i]["outcome"], i == 0 ? "quit" : "sweep");
    EXPECT_EQ(records[i]["check_up"], kSeedId);
    EXPECT_EQ(records[i]["ear"], "right");
    EXPECT_EQ(records[i]["host"], "terminal");
  }
  const nlohmann::json& line = records.back();
  EXPECT_EQ(line["kind"], "check_up");
  EXPECT_EQ(line["id"], kSeedId);
  EXPECT_EQ(line["complete"], true);
  EXPECT_EQ(line["channels"]["outcome"], "left_silent");
  EXPECT_EQ(line["headphones"]["outcome"], "pass");
  EXPECT_EQ(line["reaction"]["trials"].size(), 5u);
  EXPECT_EQ(line["reaction"]["counted"], 0);
  ASSERT_EQ(line["ears"].size(), 1u) << line;
  const nlohmann::json& ear = line["ears"][0];
  EXPECT_EQ(ear["ear"], "right");
  EXPECT_EQ(ear["runs"].size(), std::size_t(runs));
  EXPECT_EQ(ear["probes"].size(), 6u);
  EXPECT_EQ(ear["keys_ms"].size(), 0u);
  EXPECT_EQ(ear["counts"]["missed_below"], 2);
  EXPECT_EQ(ear["grade"], "fair");
  EXPECT_EQ(line["top_hz"], 24000);
}

// Ctrl-C between steps ends the check-up as SIGINT would, the terminal
// given back and what was done kept in one whole line.
TEST(TerminalCheckUp, CtrlCEndsItWithTheTerminalBackAndItsRecordWhole) {
  CheckUp c;
  const Plan plan = PlanOf(kSeed);
  c.AnswerChannels(plan.channels);
  ASSERT_TRUE(c.Shows("The quietest: 1, 2 or 3?"));
  c.t.Send(std::string(1, plan.quietest[0]));
  ASSERT_TRUE(c.Shows("The quietest: 1, 2 or 3?", 2));
  c.t.Send("\x03");
  const auto status = c.t.WaitExit(kLongWaitMs);
  ASSERT_TRUE(status && WIFSIGNALED(*status)) << ScreenOf(c.t);
  EXPECT_EQ(WTERMSIG(*status), SIGINT);
  ExpectGivenBack(c.t);
  const std::string kept = Slurp(c.Results());
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 1) << kept;
  EXPECT_TRUE(kept.ends_with("}\n")) << kept;
  const auto records = c.Records();
  ASSERT_EQ(records.size(), 1u) << kept;
  EXPECT_EQ(records[0]["kind"], "check_up");
  EXPECT_EQ(records[0]["complete"], false);
  EXPECT_EQ(records[0]["channels"]["outcome"], "right");
  EXPECT_EQ(records[0]["headphones"]["trials"].size(), 1u) << kept;
}

// Inside a run the program's keys hold: Ctrl-C is its Break, which ends
// the run and then the check-up with the run's code; a signal that asks the
// process to end ends the run, then the process by it. Either way the run's
// record and the check-up's are both kept, each whole.
enum class EndedBy { CtrlC, Sigterm };
class InARun : public testing::TestWithParam<EndedBy> {};

TEST_P(InARun, CtrlCOrASignalKeepsTheRunsRecordAndTheCheckUps) {
  {
    const bool by_signal = GetParam() == EndedBy::Sigterm;
    CheckUp c;
    ToTheRuns(c);
    if (HasFatalFailure()) return;
    c.t.Send(" ");
    ASSERT_TRUE(c.t.RunUntil([&] { return c.t.AltScreen() && c.t.RowText(kMenuRow) == kMenu; },
                             kLongWaitMs));
    c.t.Send("1");
    ASSERT_TRUE(c.t.RunUntil([&] { return std::atoi(c.t.RowText(kMenuRow + 2).c_str()) >= 100; },
                             kLongWaitMs));
    if (by_signal) {
      c.t.Kill(SIGTERM);
    } else {
      c.t.Send("\x03");
    }
    const auto status = c.t.WaitExit(kLongWaitMs);
    ASSERT_TRUE(status) << ScreenOf(c.t);
    if (by_signal) {
      ASSERT_TRUE(WIFSIGNALED(*status)) << ScreenOf(c.t);
      EXPECT_EQ(WTERMSIG(*status), SIGTERM);
    } else {
      ASSERT_TRUE(WIFEXITED(*status)) << ScreenOf(c.t);
      EXPECT_EQ(WEXITSTATUS(*status), host::kExitBreak);
    }
    ExpectGivenBack(c.t);
    const std::string kept = Slurp(c.Results());
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 2) << kept;
    const auto records = c.Records();
    ASSERT_EQ(records.size(), 2u) << kept;
    EXPECT_EQ(records[0]["kind"], "run");
    EXPECT_EQ(records[0]["outcome"], by_signal ? "host_ended" : "break");
    EXPECT_EQ(records[0]["check_up"], kSeedId);
    EXPECT_EQ(records[1]["kind"], "check_up");
    EXPECT_EQ(records[1]["complete"], false);
    EXPECT_EQ(records[1]["headphones"]["outcome"], "pass");
    ASSERT_EQ(records[1]["ears"].size(), 1u) << kept;
    EXPECT_EQ(records[1]["ears"][0]["runs"].size(), 0u) << kept;
  }
}
INSTANTIATE_TEST_SUITE_P(TerminalCheckUp, InARun, testing::Values(EndedBy::CtrlC, EndedBy::Sigterm),
                         [](const testing::TestParamInfo<EndedBy>& info) {
                           return info.param == EndedBy::CtrlC ? "CtrlC" : "Sigterm";
                         });

// The state letter of /proc/PID/stat: 'T' while stopped.
char StateOf(int pid) {
  std::istringstream stat(Slurp("/proc/" + std::to_string(pid) + "/stat"));
  std::string line;
  std::getline(stat, line);
  const std::size_t name_end = line.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= line.size() ? '?' : line[name_end + 2];
}

// The one child of a process, or -1.
int ChildOf(int pid) {
  std::istringstream children(
      Slurp("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  int child = -1;
  children >> child;
  return child;
}

enum class HowStopped { TypedCtrlZ, Tstp, Stop };
constexpr const char* kStoppedNames[] = {"TypedCtrlZ", "SIGTSTP", "SIGSTOP"};
class StoppedBetweenSteps : public testing::TestWithParam<HowStopped> {};

// Stopped under an interactive bash, as a user's shell does it, the check-up
// gives the terminal back to the shell; brought back with fg, it takes it
// again, raw, and its keys answer as before.
TEST_P(StoppedBetweenSteps, GivesTheTerminalBackAndTakesItAgain) {
  TempFolder folder;
  PtyTerminal t(80, 25);
  t.StartProgram("/bin/bash", {"--norc", "--noprofile", "-i"},
                 {"PS1=$ ", "PROMPT_COMMAND=", "HISTFILE=/dev/null", "TERM=xterm-256color",
                  "SDL_AUDIODRIVER=dummy"});
  ASSERT_TRUE(t.RunUntil([&] { return t.RowText(1) == "$"; }, kLongWaitMs)) << t.RowText(1);
  t.Send(std::string(TONALUX_BINARY) + " --check-up --check-up-seed 1f --result " +
         folder.File("results.jsonl") + "\r");
  const auto shows = [&](std::string_view text) { return LastRowOf(t, text) > 0; };
  ASSERT_TRUE(
      t.RunUntil([&] { return shows("Press Space to begin, Esc to leave."); }, kLongWaitMs));
  const int program = ChildOf(t.Pid());
  ASSERT_GT(program, 0);
  ASSERT_FALSE(t.Mode().c_lflag & ICANON);
  switch (GetParam()) {
    case HowStopped::TypedCtrlZ: t.Send("\x1a"); break;
    case HowStopped::Tstp: kill(program, SIGTSTP); break;
    case HowStopped::Stop: kill(program, SIGSTOP); break;
  }
  ASSERT_TRUE(t.RunUntil(
      [&] {
        return StateOf(program) == 'T' && shows("Stopped") && t.RowText(t.CursorRow()) == "$";
      },
      kLongWaitMs))
      << ScreenOf(t);
  t.Send("fg\r");
  ASSERT_TRUE(t.RunUntil([&] { return StateOf(program) != 'T' && !Cooked(t); }, kLongWaitMs));
  EXPECT_EQ(t.Mode().c_lflag & (ICANON | ECHO | ISIG), 0u);
  // The line it was at, said again below the shell's.
  ASSERT_TRUE(t.RunUntil(
      [&] { return t.RowText(t.CursorRow() - 1) == "Press Space to begin, Esc to leave."; },
      kLongWaitMs))
      << ScreenOf(t);
  EXPECT_GT(LastRowOf(t, "Press Space to begin"), LastRowOf(t, "$ fg"));
  int asked = 0;
  for (int row = 1; row <= 25; ++row) asked += t.RowText(row).starts_with("Press Space to begin");
  EXPECT_EQ(asked, 2) << ScreenOf(t);
  t.Send(" ");
  ASSERT_TRUE(
      t.RunUntil([&] { return shows("Heard in: L, R, B (both) or N (nothing)?"); }, kLongWaitMs));
  t.Send("\x1b");
  ASSERT_TRUE(t.RunUntil([&] { return t.RowText(t.CursorRow()) == "$"; }, kLongWaitMs))
      << ScreenOf(t);
  EXPECT_NE(Slurp(folder.File("results.jsonl")).find("\"complete\":false"), std::string::npos);
}
INSTANTIATE_TEST_SUITE_P(TerminalCheckUp, StoppedBetweenSteps,
                         testing::Values(HowStopped::TypedCtrlZ, HowStopped::Tstp,
                                         HowStopped::Stop),
                         [](const testing::TestParamInfo<HowStopped>& info) {
                           return std::string(kStoppedNames[int(info.param)]);
                         });

}  // namespace
