// The console services the toolkit and the program rely on.
#include "platform/machine/machine.h"
#include "tests/headless_fixture.h"

namespace {

using namespace testing_pc;

TEST(Console, ForegroundAndBackgroundFormulas) {
  struct Case {
    Byte attr, color;
    bool foreground;
    Byte expected;
  };
  const Case cases[] = {
      {0x07, 14, true, 0x0E},  {0x9F, 2, true, 0x12},  {0x17, 24, true, 0x98},
      {0x17, 31, true, 0x9F},  {0x07, 6, false, 0x67}, {0x8E, 9, false, 0x9E},
      {0x0F, 24, false, 0x0F}, {0xFF, 0, false, 0x8F},
  };
  for (const Case& c : cases) {
    RunOnPc([&] {
      TextAttr = c.attr;
      if (c.foreground) {
        SetForeground(c.color);
      } else {
        SetBackground(c.color);
      }
      EXPECT_EQ(TextAttr, c.expected) << "attr " << int(c.attr) << " colour " << int(c.color)
                                      << (c.foreground ? " foreground" : " background");
    });
  }
}

TEST(Console, StartsWithTheAttributeUnderTheCursorWithoutBlink) {
  HeadlessConfig config;
  config.boot.cursor_col = 3;
  config.boot.cursor_row = 2;
  config.boot.user_attr = 0x9E;
  RunOnPc(
      [] {
        EXPECT_EQ(TextAttr, 0x1E);
        EXPECT_EQ(CursorColumn(), 3);
        EXPECT_EQ(CursorRow(), 2);
      },
      config);
}

TEST(Console, WindowWrapsAndScrolls) {
  const auto result = RunOnPc([] {
    SetTextWindow(11, 3, 20, 5);  // ten columns, three rows
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 1);
    PutText("0123456789ABCDEFGHIJabcdefghijXY");
    // Four rows of text in three: the first scrolled away.
    EXPECT_EQ(CursorColumn(), 3);
    EXPECT_EQ(CursorRow(), 3);
  });
  const host::Screen& s = result.final_screen;
  EXPECT_EQ(s.RowText(3).substr(10, 10), "ABCDEFGHIJ");
  EXPECT_EQ(s.RowText(4).substr(10, 10), "abcdefghij");
  EXPECT_EQ(s.RowText(5).substr(10, 10), "XY        ");
  EXPECT_EQ(s.RowText(3).substr(0, 10), std::string(10, ' '));
  EXPECT_EQ(s.Char(21, 3), ' ');
}

TEST(Console, InvalidWindowIsIgnored) {
  RunOnPc([] {
    MoveCursor(7, 9);
    SetTextWindow(5, 1, 4, 25);
    SetTextWindow(1, 1, 81, 25);
    SetTextWindow(1, 0, 80, 25);
    SetTextWindow(1, 1, 80, 26);
    EXPECT_EQ(CursorColumn(), 7);
    EXPECT_EQ(CursorRow(), 9);
  });
}

TEST(Console, MoveCursorOutsideTheWindowIsIgnored) {
  RunOnPc([] {
    MoveCursor(10, 5);
    for (const auto& [col, row] : {std::pair{0, 5}, {81, 5}, {10, 0}, {10, 26}}) {
      MoveCursor(Byte(col), Byte(row));
      EXPECT_EQ(CursorColumn(), 10) << col << "," << row;
      EXPECT_EQ(CursorRow(), 5) << col << "," << row;
    }
    SetTextWindow(11, 3, 20, 5);
    MoveCursor(2, 2);
    MoveCursor(11, 1);
    EXPECT_EQ(CursorColumn(), 2);
    EXPECT_EQ(CursorRow(), 2);
  });
}

TEST(Console, ControlCharacters) {
  const auto result = RunOnPc([] {
    MoveCursor(1, 24);
    PutText("abc\rX");
    EXPECT_EQ(CursorColumn(), 2);
    PutText("\n");
    EXPECT_EQ(CursorColumn(), 2);  // LF keeps the column
    EXPECT_EQ(CursorRow(), 25);
    PutText("\b\bZ");  // BS stops at the left edge and does not erase
    PutText("\n");     // LF on the last row scrolls
    EXPECT_EQ(CursorRow(), 25);
  });
  const host::Screen& s = result.final_screen;
  EXPECT_EQ(RowText(s, 23), "Xbc");
  EXPECT_EQ(RowText(s, 24), "Z");
  EXPECT_EQ(RowText(s, 25), "");
}

TEST(Console, BellBeepsWithoutWriting) {
  const auto result = RunOnPc([] {
    PutText("a\ab");
    EXPECT_EQ(CursorColumn(), 3);
  });
  EXPECT_EQ(RowText(result.final_screen, 1), "ab");
  ASSERT_EQ(result.tones.size(), 2u);
  EXPECT_EQ(result.tones[0].divisor, 1331u);
  EXPECT_EQ(result.tones[1].divisor, 0u);
  EXPECT_GT(result.tones[1].at - result.tones[0].at, 100 * kNanosPerMs);
}

TEST(Console, ClearWindowAndLineEndUseTextAttr) {
  const auto result = RunOnPc([] {
    PutText("hello world");
    TextAttr = 0x1E;
    MoveCursor(7, 1);
    ClearLineEnd();
    EXPECT_EQ(CursorColumn(), 7);
    SetTextWindow(1, 10, 80, 12);
    TextAttr = 0x4F;
    MoveCursor(5, 2);
    ClearWindow();
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 1);
  });
  const host::Screen& s = result.final_screen;
  EXPECT_EQ(RowText(s, 1), "hello");
  EXPECT_EQ(s.Attr(6, 1), 0x07);
  EXPECT_EQ(s.Attr(7, 1), 0x1E);
  EXPECT_EQ(s.Attr(80, 1), 0x1E);
  EXPECT_EQ(s.Attr(1, 9), 0x07);
  EXPECT_EQ(s.Attr(1, 10), 0x4F);
  EXPECT_EQ(s.Attr(80, 12), 0x4F);
  EXPECT_EQ(s.Attr(1, 13), 0x07);
}

TEST(Console, NumbersAndTruthValues) {
  const auto result = RunOnPc([] {
    PutNumber(32000);
    PutText("|");
    PutNumber(-5);
    PutText("|");
    PutNumber(0);
    PutText("|");
    PutBool(true, 5);
    PutText("|");
    PutBool(false, 5);
    PutText("|");
    PutBool(true, 0);
    PutText("|");
    PutBool(false, 7);
  });
  EXPECT_EQ(RowText(result.final_screen, 1), "32000|-5|0| TRUE|FALSE|TRUE|  FALSE");
}

TEST(Console, ExtendedKeysArriveAsTwoCharactersAndKeyWaitingConsumesNothing) {
  RunOnPc(
      [] {
        EXPECT_EQ(GetKey(), 'a');
        EXPECT_TRUE(KeyWaiting());
        EXPECT_TRUE(KeyWaiting());
        EXPECT_EQ(GetKey(), 0);
        EXPECT_TRUE(KeyWaiting());  // the second half waits
        EXPECT_EQ(GetKey(), char(0x3B));
        EXPECT_EQ(GetKey(), 0);
        EXPECT_EQ(GetKey(), '1');  // Alt+N's scan code is the character "1"
        EXPECT_FALSE(KeyWaiting());
        EXPECT_EQ(GetKey(), char(3));  // Ctrl-C typed is only a character
      },
      WithKeys("a@0 f1@0 alt-n@0 ctrl-c@50"));
}

TEST(Console, CtrlBreakEndsAtTheNextWrite) {
  bool ran_on = false;
  const auto result = RunOnPc(
      [&] {
        PutText("before");
        WaitMs(20);
        EXPECT_TRUE(KeyWaiting());
        MoveCursor(1, 3);  // neither moving nor clearing acts on it
        ClearLineEnd();
        PutNumber(7);
        ran_on = true;
      },
      WithKeys("x@5 ctrl-break@10"), RunEnd::Exited);
  EXPECT_FALSE(ran_on);
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(RowText(result.final_screen, 3), "^C");
  EXPECT_EQ(result.final_screen.cursor_row, 4);
  EXPECT_EQ(result.final_screen.cursor_col, 1);
  EXPECT_TRUE(machine::Pc().keyboard.Empty());
}

TEST(Console, CtrlBreakEndsAKeyReadWithoutGivingCharacter3) {
  int reads = 0;
  const auto result = RunOnPc(
      [&] {
        for (;;) {
          GetKey();
          ++reads;
        }
      },
      WithKeys("a@0 ctrl-break@10 b@20"), RunEnd::Exited);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(RowText(result.final_screen, 1), "^C");
}

TEST(Console, WaitMsAdvancesTheClockFromTheCall) {
  const auto result = RunOnPc([] {
    WaitMs(0);
    EXPECT_EQ(machine::AttachedHost().Now(), 0);
    WaitMs(250);
    EXPECT_EQ(machine::AttachedHost().Now(), 250 * kNanosPerMs);
    WaitMs(65535);
  });
  EXPECT_EQ(result.end, (250 + 65535) * kNanosPerMs);
}

}  // namespace
