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
    ASSERT_TRUE(status && WIFEXITED(*status)) << c.t.Output();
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

}  // namespace
