// The hearing test in a real terminal: a pseudo-terminal read back through libvterm.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>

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

TEST(TerminalHost, CtrlCIsTheBreakKey) {
  PtyTerminal t(80, 25);
  UserScreen(t);
  t.Start({"--audio", "none"});
  ASSERT_TRUE(t.RunUntil([&] { return MenuShown(t); }));
  t.Send("1");
  ASSERT_TRUE(t.RunUntil([&] { return !t.RowText(4).empty(); }));
  t.Send("\x03");
  EXPECT_EQ(ExitCode(t.WaitExit()), 255);
  EXPECT_FALSE(t.AltScreen());
  EXPECT_TRUE(t.CursorVisible());
  EXPECT_EQ(t.RowText(2), "user line 2");
  EXPECT_EQ(t.RowText(3), "$ ^C");
}

TEST(TerminalHost, SigtermDuringASweepRestoresTheTerminal) {
  PtyTerminal t(80, 25);
  UserScreen(t);
  t.Start({"--audio", "none"});
  ASSERT_TRUE(t.RunUntil([&] { return MenuShown(t); }));
  t.Send("1");
  ASSERT_TRUE(t.RunUntil([&] { return !t.RowText(5).empty(); }));
  t.Kill(SIGTERM);
  const auto status = t.WaitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGTERM);
  EXPECT_FALSE(t.AltScreen());
  EXPECT_TRUE(t.CursorVisible());
  EXPECT_EQ(t.RowText(1), "user line 1");
  EXPECT_EQ(t.RowText(3), "$");
}

TEST(TerminalHost, RefusesATerminalItCannotUse) {
  {
    PtyTerminal t(70, 20);
    t.Start({"--audio", "none"});
    EXPECT_EQ(ExitCode(t.WaitExit()), 2);
    EXPECT_NE(t.Output().find("needs at least 80x25"), std::string::npos) << t.Output();
    EXPECT_EQ(t.Output().find("\x1b["), std::string::npos);  // nothing touched
  }
  {
    PtyTerminal t(80, 25);
    t.Start({"--audio", "none"}, {"TERM=dumb"});
    EXPECT_EQ(ExitCode(t.WaitExit()), 2);
    EXPECT_NE(t.Output().find("TERM"), std::string::npos) << t.Output();
  }
}

}  // namespace
