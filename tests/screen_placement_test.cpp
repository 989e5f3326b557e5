// Centred and positioned writing, windows, and cutting texts.
#include "screen/screen.h"
#include "tests/headless_fixture.h"

namespace {

using namespace testing_pc;

TEST(WriteCentered, Columns) {
  const std::string t69(69, 'x');
  struct Case {
    std::string name, text;
    int text_row, first_col, cursor_col, cursor_row;
  };
  const Case cases[] = {
      {"69 characters", t69, 12, 6, 75, 12},
      {"2 characters", "ab", 12, 39, 41, 12},
      {"1 character", "a", 12, 40, 41, 12},
      {"leading LF CR", "\n\rab", 13, 39, 41, 13},
      {"trailing LF CR", "ab\n\r", 12, 39, 1, 13},
      {"80 characters: column 0 ignored", std::string(80, 'x'), 12, 5, 5, 13},
      {"200 characters: true length, not a wrapped count", std::string(200, 'x'), 12, 5, 45, 14},
  };
  for (const Case& c : cases) {
    const auto result = RunOnPc([&] {
      MoveCursor(5, 12);
      WriteCentered(c.text);
      EXPECT_EQ(CursorColumn(), c.cursor_col) << c.name;
      EXPECT_EQ(CursorRow(), c.cursor_row) << c.name;
    });
    const std::string row = result.final_screen.RowText(c.text_row);
    EXPECT_EQ(int(row.find_first_not_of(' ')) + 1, c.first_col) << c.name;
  }
}

TEST(WriteCentered, EmptyTextLeavesTheCursorAtColumn40) {
  RunOnPc([] {
    MoveCursor(3, 7);
    WriteCentered("");
    EXPECT_EQ(CursorColumn(), 40);
    EXPECT_EQ(CursorRow(), 7);
  });
}

TEST(WriteCentered, CutsTextsTo255Characters) {
  const auto result = RunOnPc([] {
    MoveCursor(1, 1);
    WriteCentered(std::string(300, 'y'));
    EXPECT_EQ(CursorColumn(), 256 - 240);
    EXPECT_EQ(CursorRow(), 4);
  });
  EXPECT_EQ(RowText(result.final_screen, 4), std::string(15, 'y'));
}

TEST(WriteAt, MovesThenWrites) {
  const auto result = RunOnPc([] {
    WriteAt(70, 3, "hello");
    WriteAt(0, 3, "!");  // an invalid place writes where the cursor is
  });
  EXPECT_EQ(result.final_screen.RowText(3).substr(69), "hello!     ");
}

TEST(SetWindowKeepCursor, KeepsTheWindowRelativePlace) {
  RunOnPc([] {
    MoveCursor(7, 9);
    SetWindowKeepCursor(1, 1, 25, 80);
    EXPECT_EQ(CursorColumn(), 7);
    EXPECT_EQ(CursorRow(), 9);
    SetWindowKeepCursor(5, 11, 20, 70);  // top, left, bottom, right
    EXPECT_EQ(CursorColumn(), 7);
    EXPECT_EQ(CursorRow(), 9);
    PutText("x");
    SetWindowKeepCursor(1, 1, 25, 80);
    EXPECT_EQ(CursorColumn(), 8);
    SetWindowKeepCursor(5, 75, 20, 80);  // column 8 is outside: the cursor stays homed
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 1);
  });
}

TEST(CutText, LeftAndRightChars) {
  EXPECT_EQ(RightChars("a", 2), ShortText("a"));
  EXPECT_EQ(RightChars("hello", 2), ShortText("lo"));
  EXPECT_EQ(RightChars("hello", 0), ShortText(""));
  EXPECT_EQ(LeftChars("", 2), ShortText(""));
  EXPECT_EQ(LeftChars("hello", 2), ShortText("he"));
  EXPECT_EQ(LeftChars("hello", 200), ShortText("hello"));
  EXPECT_EQ(ShortText(std::string(300, 'a')).Length(), 255u);
}

}  // namespace
