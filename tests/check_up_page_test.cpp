// The check-up's page in the window: the host's own screen between runs,
// drawn in the text mode.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/window/check_up_screen.h"

namespace {

using host::Screen;

// The page: a paragraph wrapped at its width, a step's heading apart, a
// question at the foot with the cursor after it until its answer ends the
// line, the oldest lines scrolled away.
TEST(CheckUpPage, WrapsScrollsAndAsks) {
  host::CheckUpPage page;
  page.Say("Step 1 of 5: " + std::string(62, 'x') + " tail\n");
  Screen screen = page.Draw();
  EXPECT_EQ(screen.RowText(3).substr(1, 13), "Step 1 of 5: ");
  EXPECT_EQ(screen.RowText(4).substr(1, 4), "tail");
  EXPECT_EQ(screen.Attr(2, 4), 0x0E);
  EXPECT_FALSE(screen.cursor_visible);
  page.Say("The quietest: 1, 2 or 3? ");
  screen = page.Draw();
  EXPECT_EQ(screen.RowText(23).substr(1, 24), "The quietest: 1, 2 or 3?");
  EXPECT_TRUE(screen.cursor_visible);
  EXPECT_EQ(screen.cursor_col, 2 + 25);
  page.Say("2\n");
  screen = page.Draw();
  EXPECT_EQ(screen.RowText(5).substr(1, 26), "The quietest: 1, 2 or 3? 2");
  EXPECT_EQ(screen.Attr(2, 5), 0x07);
  EXPECT_FALSE(screen.cursor_visible);
  for (int i = 0; i < 30; ++i) page.Say("line " + std::to_string(i) + "\n");
  screen = page.Draw();
  EXPECT_EQ(screen.RowText(21).substr(1, 7), "line 29");
  EXPECT_EQ(screen.RowText(3).substr(1, 7), "line 11");
  EXPECT_EQ(screen.Attr(2, 3), 0x07);
  EXPECT_TRUE(screen.RowText(23).find_first_not_of(' ') == std::string::npos);
  page.Say("left: 12000 Hz (runs within 90 Hz), trust: good\n");
  EXPECT_EQ(page.Draw().Attr(2, 21), 0x0B);
}

}  // namespace
