// Modified, keypad and foreign keys on a real terminal: each is a key press
// to the program, so it stops a sweep and ends the closing wait.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "tests/pty_terminal.h"

namespace {

using testing_pty::PtyTerminal;

int ExitCode(std::optional<int> status) {
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

TEST(TerminalKeys, ModifiedAndKeypadKeysStopASweepAndTheSpinner) {
  const struct {
    std::string name, sweep, stop, end;
  } cases[] = {
      {"ctrl+up, then shift+tab", "1", "\x1b[1;5A", "\x1b[Z"},
      {"a character outside code page 437, then keypad enter", "2", "\xe2\x82\xac", "\x1bOM"},
      {"shift+F5, then keypad 5", "1", "\x1b[15;2~", "\x1b[E"},
  };
  for (const auto& c : cases) {
    PtyTerminal t(80, 25);
    t.Start({"--audio", "none"});
    ASSERT_TRUE(t.RunUntil([&] { return t.RowText(3).rfind("Type of test:", 0) == 0; })) << c.name;
    t.Send(c.sweep);
    ASSERT_TRUE(t.RunUntil([&] { return !t.RowText(5).empty(); })) << c.name;
    t.Send(c.stop);
    ASSERT_TRUE(t.RunUntil([&] { return t.RowText(5).rfind("You ended at ", 0) == 0; }))
        << c.name << ": " << t.RowText(5);
    t.Send(c.end);
    EXPECT_EQ(ExitCode(t.WaitExit()), 0) << c.name;
  }
}

// The glyphs code page 437 draws for control codes, typed or pasted at the
// menu, are '?' keys: none quits as Esc (←) or acts as Enter (♪).
TEST(TerminalKeys, GlyphsOfControlCodesAtTheMenuAreText) {
  // Eight at a time and then "3", which switches the display once the eight
  // have been read: the BIOS buffer holds 15 keys.
  const std::string glyphs[] = {"☺☻♥♦♣♠•◘", "○◙♂♀♪♫☼►", "◄↕‼¶§▬↨↑", "↓→←∟↔▲▼⌂"};
  for (const bool pasted : {false, true}) {
    const std::string name = pasted ? "pasted" : "typed";
    PtyTerminal t(80, 25);
    t.Start({"--audio", "none"});
    ASSERT_TRUE(t.RunUntil([&] { return t.RowText(3).rfind("Type of test:", 0) == 0; })) << name;
    for (const std::string& eight : glyphs) {
      const std::string shown = t.RowText(3);
      t.Send(pasted ? "\x1b[200~" + eight + "\x1b[201~3" : eight + "3");
      ASSERT_TRUE(t.RunUntil([&] { return t.RowText(3) != shown; }))
          << name << " " << eight << ": " << shown;
      EXPECT_EQ(t.RowText(3).rfind("Type of test:", 0), 0u) << name << ": " << t.RowText(3);
    }
    t.Send("\x1b");
    EXPECT_EQ(ExitCode(t.WaitExit()), 0) << name;
  }
}

}  // namespace
