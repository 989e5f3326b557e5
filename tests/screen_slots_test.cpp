// Saved screens, the retrace-synchronised copies, and the user's screen state.
#include <cmath>

#include "platform/machine/machine.h"
#include "screen/screen.h"
#include "tests/headless_fixture.h"

namespace {

using namespace testing_pc;
using machine::Pc;

HeadlessConfig UserScreen(int cursor_col, int cursor_row) {
  HeadlessConfig config;
  for (int row = 1; row <= 25; ++row) {
    std::string line;
    for (int col = 1; col <= 80; ++col) line += char('A' + (row * 7 + col) % 26);
    config.boot.user_screen.push_back(line);
  }
  config.boot.cursor_col = cursor_col;
  config.boot.cursor_row = cursor_row;
  return config;
}

TEST(ScreenState, TheUsersScreenComesBackExactly) {
  HeadlessConfig config = UserScreen(17, 25);
  config.boot.user_attr = 0x1F;
  config.keys = Keys("a@100 f5@100");
  host::Screen before;
  const auto result = RunOnPc(
      [&] {
        before = host::CaptureScreen(0);
        InitScreenToolkit();
        SaveScreenState();
        EXPECT_EQ(SavedRow, 24);
        EXPECT_EQ(SavedCol, 17);
        EXPECT_EQ(SavedAttr, 0x1F);
        SetColors(14, 24);
        SetTextWindow(10, 10, 20, 20);
        WipeUp();
        PutText("the program's screen");
        WaitMs(200);
        RestoreScreenState();
        EXPECT_FALSE(KeyWaiting());
        EXPECT_EQ(TextAttr, 0x1F);
      },
      config);
  const host::Screen& after = result.final_screen;
  EXPECT_EQ(after.cells, before.cells);
  EXPECT_EQ(after.cursor_col, 17);
  EXPECT_EQ(after.cursor_row, 24);
  EXPECT_TRUE(after.blink);
  EXPECT_EQ(Pc().heap.live_blocks, 0u);
}

TEST(ScreenSlots, SavingTwiceTakesOneBufferAndRestoreGivesItBack) {
  RunOnPc(
      [] {
        InitScreenToolkit();
        SaveScreen(1);
        PutText("changed");
        SaveScreen(1);
        EXPECT_EQ(Pc().heap.takes, 1u);
        EXPECT_EQ(Pc().heap.in_use, 4000u);
        ClearWindow();
        RestoreScreen(1);
        EXPECT_EQ(Pc().heap.live_blocks, 0u);
        EXPECT_EQ(PeekByte(0xB800, 0), 'c');  // the second save's screen
        SaveScreen(10);
        EXPECT_EQ(Pc().heap.takes, 2u);
      },
      UserScreen(1, 1));
}

TEST(ScreenSlots, RestoringAnEmptySlotDoesNothing) {
  const auto result = RunOnPc(
      [] {
        InitScreenToolkit();
        const machine::Nanos start = machine::AttachedHost().Now();
        RestoreScreen(3);
        EXPECT_EQ(machine::AttachedHost().Now(), start);
        EXPECT_EQ(Pc().heap.takes, 0u);
        EXPECT_EQ(Pc().bus.video_accesses, 0u);
      },
      UserScreen(1, 1));
  EXPECT_EQ(result.exit_code, 0);
}

TEST(ScreenSlots, NoHeapForTheSaveEndsWithTheRunTimeError) {
  HeadlessConfig config = UserScreen(1, 1);
  config.boot.heap_limit = 3999;
  bool ran_on = false;
  const auto result = RunOnPc(
      [&] {
        InitScreenToolkit();
        SaveScreenState();
        ran_on = true;
      },
      config, RunEnd::Exited);
  EXPECT_FALSE(ran_on);
  EXPECT_EQ(result.exit_code, 203);
}

TEST(ScreenSlots, CopiesKeepToTheRetrace) {
  RunOnPc([] {
    InitScreenToolkit();
    for (const bool save : {true, false}) {
      const machine::Nanos start = machine::AttachedHost().Now();
      if (save) {
        SaveScreen(2);
      } else {
        RestoreScreen(2);
      }
      const double lines = double(machine::AttachedHost().Now() - start) / machine::kLinePeriodNs;
      // One word per line; the vertical blanking of each frame passes without a move.
      EXPECT_GT(lines, 2000) << (save ? "save" : "restore");
      EXPECT_LT(lines, 2000.0 * 449 / 400 + 10) << (save ? "save" : "restore");
    }
    EXPECT_EQ(Pc().bus.video_accesses, 4000u);
    EXPECT_EQ(Pc().bus.video_accesses_while_drawing, 0u);
    EXPECT_EQ(Pc().bus.video_accesses_interrupts_on, 0u);
    EXPECT_TRUE(Pc().interrupts_enabled);
  });
}

TEST(ScreenSlots, MonochromeCopiesAddressB000AndEnd) {
  HeadlessConfig config = UserScreen(4, 4);
  config.boot.adapter = machine::AdapterKind::Monochrome;
  host::Screen before;
  const auto result = RunOnPc(
      [&] {
        before = host::CaptureScreen(0);
        InitScreenToolkit();
        EXPECT_EQ(VideoSegment, 0xB000);
        SaveScreenState();
        ClearWindow();
        RestoreScreenState();
        EXPECT_EQ(Pc().bus.video_accesses, 4000u);
        EXPECT_EQ(Pc().bus.crt_status_reads, 0u);
      },
      config);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.final_screen.cells, before.cells);
}

}  // namespace
