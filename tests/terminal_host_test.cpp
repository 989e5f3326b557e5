// The hearing test in a real terminal: a pseudo-terminal read back through libvterm.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/terminal/renderer.h"
#include "platform/host/terminal/tty.h"
#include "tests/pty_terminal.h"

namespace {

using machine::Rgb;
using testing_pty::PtyTerminal;

const std::string kFarewell =
    "\xe2\x96\xba Thanks for using \xc2\xbb Tonalux! \xc2\xab \xe2\x94\x82 Let other people hear "
    "about this. "
    "\xe2\x97\x84";
const std::string kPrompt =
    "Type of test: [1] Low to High [2] High to Low [3] Display:  TRUE [ESC] quits";

bool MenuShown(const PtyTerminal& t) { return t.RowText(3) == kPrompt; }

int ExitCode(std::optional<int> status) {
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// The user's screen before the program: two lines of output and a prompt.
void UserScreen(PtyTerminal& t) { t.Show("user line 1\r\nuser line 2\r\n$ "); }

TEST(TerminalHost, BannerAndMenuInTheAdaptersColours) {
  PtyTerminal t(80, 25);
  UserScreen(t);
  t.Start({"--audio", "none"});
  ASSERT_TRUE(t.RunUntil([&] { return MenuShown(t); })) << t.RowText(1);
  EXPECT_TRUE(t.AltScreen());
  EXPECT_EQ(t.RowText(1).substr(0, 20), "-=\xe2\x89\xa1 TONALUX \xe2\x89\xa1=- ");
  EXPECT_EQ(t.Fore(1, 1), (Rgb{255, 255, 85}));  // yellow
  EXPECT_EQ(t.Back(1, 1), (Rgb{0, 0, 255}));     // on the palette-mapped pure blue
  EXPECT_EQ(t.Fore(1, 3), (Rgb{255, 255, 255}));
  EXPECT_EQ(t.Back(1, 3), (Rgb{0, 0, 255}));
  EXPECT_EQ(t.Back(80, 25), (Rgb{0, 0, 255}));
  EXPECT_FALSE(t.CursorVisible());

  t.Send("\x1b");  // a lone ESC quits
  EXPECT_EQ(ExitCode(t.WaitExit()), 0);
  EXPECT_FALSE(t.AltScreen());
  EXPECT_TRUE(t.CursorVisible());
  EXPECT_EQ(t.RowText(1), "user line 1");
  EXPECT_EQ(t.RowText(2), "user line 2");
  EXPECT_EQ(t.RowText(3), "$    " + kFarewell);
  EXPECT_TRUE(t.DefaultColors(6, 3));  // in the user's own colours
  EXPECT_EQ(t.CursorRow(), 4);         // the shell's prompt on the next line
  EXPECT_EQ(t.CursorCol(), 1);
}

TEST(TerminalHost, ALargerTerminalAndTheUsersLastRow) {
  {
    PtyTerminal t(120, 40);
    t.Show("\x1b[10;1Hten");
    t.Start({"--audio", "none"});
    ASSERT_TRUE(t.RunUntil([&] { return MenuShown(t); }));
    EXPECT_EQ(t.Back(81, 1), t.Back(1, 30));  // outside the PC's screen: the terminal's own
    t.Send("\x1b");
    EXPECT_EQ(ExitCode(t.WaitExit()), 0);
    EXPECT_EQ(t.RowText(10), "ten  " + kFarewell);
    EXPECT_EQ(t.CursorRow(), 11);
  }
  {
    PtyTerminal t(100, 30);
    t.Show("\x1b[29;1Habove\x1b[30;1H");  // the user's cursor on the last row
    t.Start({"--audio", "none"});
    ASSERT_TRUE(t.RunUntil([&] { return MenuShown(t); }));
    t.Send("\x1b");
    EXPECT_EQ(ExitCode(t.WaitExit()), 0);
    EXPECT_EQ(t.RowText(29), "above" + kFarewell);  // the row above, as on row 25
    EXPECT_EQ(t.CursorRow(), 30);
  }
}

// The farewell is written whole, spaces too, over a full line of the user's
// text, which shows only outside it; the PC's row 25 may lie out of sight.
struct FarewellCase {
  int cols, rows;
  int text_row;    // where the user's text is
  int cursor_row;  // where the user's cursor is when the program starts
};

class Farewell : public testing::TestWithParam<FarewellCase> {};

TEST_P(Farewell, IsWrittenWholeOverTheUsersText) {
  const FarewellCase c = GetParam();
  const std::string text =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!#%&()*+,-./"
      ":<=>?@";
  ASSERT_EQ(text.size(), 80u);
  PtyTerminal t(c.cols, c.rows);
  t.Show("\x1b[" + std::to_string(c.text_row) + ";1H" + text + "\x1b[" +
         std::to_string(c.cursor_row) + ";1H");
  t.Start({"--audio", "none"});
  ASSERT_TRUE(t.RunUntil([&] { return MenuShown(t); })) << t.RowText(3);
  t.Send("\x1b");
  EXPECT_EQ(ExitCode(t.WaitExit()), 0);
  EXPECT_EQ(t.RowText(c.text_row), text.substr(0, 5) + kFarewell + text.substr(74));
  for (const int col : {6, 7, 74}) EXPECT_TRUE(t.DefaultColors(col, c.text_row)) << col;
  EXPECT_EQ(t.CursorRow(), std::min(c.text_row + 1, c.rows));
  EXPECT_EQ(t.CursorCol(), 1);
}

// The farewell is written whole, spaces too, over a full line of the user's
// text, which shows only outside it; at 80x24 the PC's row 25 is out of sight.
INSTANTIATE_TEST_SUITE_P(
    TerminalHost, Farewell,
    testing::Values(FarewellCase{80, 25, 24, 25},   // the usual: started from the bottom row
                    FarewellCase{80, 24, 23, 24},   // the most common window, bottom row
                    FarewellCase{120, 40, 39, 40},  // larger, bottom row
                    FarewellCase{120, 40, 10, 10},  // the cursor on the text's own row
                    FarewellCase{80, 24, 5, 5}),
    [](const testing::TestParamInfo<FarewellCase>& info) {
      const FarewellCase& c = info.param;
      return std::to_string(c.cols) + "x" + std::to_string(c.rows) + "_FromRow" +
             std::to_string(c.cursor_row);
    });

TEST(TerminalHost, RunsAt80x24WithThePcsLastRowOutOfSight) {
  PtyTerminal t(80, 24);
  UserScreen(t);
  t.Start({"--audio", "none"});
  ASSERT_TRUE(t.RunUntil([&] { return MenuShown(t); })) << t.RowText(24);
  EXPECT_EQ(t.Back(80, 24), (Rgb{0, 0, 255}));  // the PC's row 24 on the last row
  EXPECT_EQ(t.Output().find(host::Renderer::kTooSmallNotice), std::string::npos);
  t.Send("1");
  ASSERT_TRUE(t.RunUntil([&] { return !t.RowText(4).empty(); }));
  t.Send("x");
  ASSERT_TRUE(t.RunUntil([&] { return t.RowText(5).rfind("You ended at ", 0) == 0; }));
  t.Send("y");
  EXPECT_EQ(ExitCode(t.WaitExit()), 0);
  EXPECT_EQ(t.RowText(1), "user line 1");
  EXPECT_EQ(t.RowText(3), "$    " + kFarewell);
}

TEST(TerminalHost, ATerminalShrunkBelow80x24IsToldTheSizeItNeeds) {
  PtyTerminal t(80, 24);
  t.Start({"--audio", "none"});
  ASSERT_TRUE(t.RunUntil([&] { return MenuShown(t); }));
  t.Resize(80, 23);
  ASSERT_TRUE(t.RunUntil([&] { return t.RowText(23) == host::Renderer::kTooSmallNotice; }))
      << t.RowText(23);
  EXPECT_NE(t.RowText(23).find("80x24"), std::string::npos);
  t.Resize(80, 24);
  ASSERT_TRUE(t.RunUntil([&] { return MenuShown(t) && t.RowText(24).empty(); }));
  t.Send("\x1b");
  EXPECT_EQ(ExitCode(t.WaitExit()), 0);
}

TEST(TerminalHost, KeysAsTheTerminalSendsThem) {
  PtyTerminal t(80, 25);
  t.Start({"--audio", "none"});
  ASSERT_TRUE(t.RunUntil([&] { return MenuShown(t); }));
  t.Send("\x1bOP");      // F1: 0 and a scan code, neither a menu key
  t.Send("\x1b[A");      // an arrow
  t.Send("\x1b[15;2~");  // Shift+F5, unknown: dropped whole
  t.Send("3");
  ASSERT_TRUE(t.RunUntil([&] { return t.RowText(3).find("FALSE") != std::string::npos; }));
  EXPECT_EQ(t.RowText(4), "");
  t.Send("\x1bn");  // Alt+N: its scan code is "1"
  ASSERT_TRUE(
      t.RunUntil([&] { return t.RowText(4) == "Beginning Test at 1 Hz (Ending at 32000)"; }));
  t.Send("x");
  ASSERT_TRUE(t.RunUntil([&] { return t.RowText(5).rfind("You ended at ", 0) == 0; }));
  EXPECT_EQ(t.RowText(6).substr(0, 10), "You're sta");
  t.Send("y");
  EXPECT_EQ(ExitCode(t.WaitExit()), 0);
}

TEST(TerminalHost, AKeyTypedAheadIsReadAtTheMenu) {
  PtyTerminal t(80, 25);
  t.Start({"--audio", "none"});
  t.Send("2");
  ASSERT_TRUE(t.RunUntil([&] {
    return t.RowText(4) == "Beginning Test at 80 Hz (Ending at 1 Hz)";
  })) << t.RowText(3);
  t.Send("x");
  ASSERT_TRUE(t.RunUntil([&] { return t.RowText(5).rfind("You ended at ", 0) == 0; }));
  t.Send("y");
  EXPECT_EQ(ExitCode(t.WaitExit()), 0);
}

// Ctrl+C, the PC's break key, ends the run with the program's 255; SIGTERM
// ends it by the signal. Either way the user's screen and cursor come back.
TEST(TerminalHost, CtrlCAndSigtermDuringASweepRestoreTheTerminal) {
  struct Case {
    const char* what;
    int wait_row;  // the sweep's row that shows before the run is ended
    bool by_key;   // Ctrl+C typed, else SIGTERM sent
    std::vector<std::pair<int, std::string>> rows;  // the user's screen after
  };
  const Case cases[] = {
      {"Ctrl+C is the break key", 4, true, {{2, "user line 2"}, {3, "$ ^C"}}},
      {"SIGTERM during a sweep", 5, false, {{1, "user line 1"}, {3, "$"}}},
  };
  for (const Case& c : cases) {
    PtyTerminal t(80, 25);
    UserScreen(t);
    t.Start({"--audio", "none"});
    ASSERT_TRUE(t.RunUntil([&] { return MenuShown(t); })) << c.what;
    t.Send("1");
    ASSERT_TRUE(t.RunUntil([&] { return !t.RowText(c.wait_row).empty(); })) << c.what;
    if (c.by_key) {
      t.Send("\x03");
      EXPECT_EQ(ExitCode(t.WaitExit()), 255) << c.what;
    } else {
      t.Kill(SIGTERM);
      const auto status = t.WaitExit();
      ASSERT_TRUE(status) << c.what;
      EXPECT_TRUE(WIFSIGNALED(*status)) << c.what;
      EXPECT_EQ(WTERMSIG(*status), SIGTERM) << c.what;
    }
    EXPECT_FALSE(t.AltScreen()) << c.what;
    EXPECT_TRUE(t.CursorVisible()) << c.what;
    for (const auto& [row, text] : c.rows) EXPECT_EQ(t.RowText(row), text) << c.what;
  }
}

TEST(TerminalHost, RefusesATerminalItCannotUse) {
  for (const auto& [cols, rows] : {std::pair{70, 20}, {79, 24}, {80, 23}}) {
    PtyTerminal t(cols, rows);
    t.Start({"--audio", "none"});
    EXPECT_EQ(ExitCode(t.WaitExit()), 2);
    EXPECT_NE(t.Output().find("needs at least 80x24"), std::string::npos) << t.Output();
    EXPECT_EQ(t.Output().find("\x1b["), std::string::npos);  // nothing touched
  }
  {
    PtyTerminal t(80, 25);
    t.Start({"--audio", "none"}, {"TERM=dumb"});
    EXPECT_EQ(ExitCode(t.WaitExit()), 2);
    EXPECT_NE(t.Output().find("TERM"), std::string::npos) << t.Output();
  }
}

TEST(CursorReport, NumbersAreRangeChecked) {
  struct Case {
    std::string_view bytes;
    bool report;  // a whole report, whatever its numbers
    std::optional<std::pair<int, int>> place;
    std::size_t length;
  };
  const Case cases[] = {
      {"\x1b[12;34R", true, std::pair{34, 12}, 8},
      {"\x1b[65535;1Rrest", true, std::pair{1, 65535}, 10},
      {"\x1b[99999999999999999999999;5R", true, std::nullopt, 28},
      {"\x1b[3;2147483648R", true, std::nullopt, 15},
      {"\x1b[0;5R", true, std::nullopt, 6},
      {"\x1b[12;34", false, std::nullopt, 0},  // not yet whole
      {"\x1b[;5R", false, std::nullopt, 0},
      {"\x1b[A", false, std::nullopt, 0},  // an arrow typed ahead
      {"\x1b[1;2~", false, std::nullopt, 0},
      {"x\x1b[1;1R", false, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bytes.substr(1)));
    const auto parsed = host::ParseCursorReport(c.bytes);
    ASSERT_EQ(parsed.has_value(), c.report);
    if (!parsed) continue;
    EXPECT_EQ(parsed->place, c.place);
    EXPECT_EQ(parsed->length, c.length);
  }
}

TEST(CursorReport, AnImpossibleAnswerIsNoKeyAndNoPlace) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const std::string typed = "ab\x1b[A\x1b[123456789012345678901234567890;7Rcd";
  ASSERT_EQ(write(in[1], typed.data(), typed.size()), ssize_t(typed.size()));
  const host::CursorReport report = host::QueryCursorPlace(in[0], out[1], std::chrono::seconds(5));
  EXPECT_FALSE(report.place);
  EXPECT_EQ(report.typed_ahead, "ab\x1b[Acd");
  for (const int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}

}  // namespace
