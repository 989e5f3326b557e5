// Wipes, the spinner and discarding keys.
#include "platform/machine/machine.h"
#include "screen/screen.h"
#include "tests/headless_fixture.h"

namespace {

using namespace testing_pc;

// Checks timed screen effects by running them on the headless machine and comparing screens
// captured at chosen times. Each time put in config.snapshots yields the screen at the same index
// of result.snapshots, and the times fall between two steps of the effect, so a capture never
// coincides with a change. This screen full of '#' lets a cleared cell be told from an untouched
// one.
HeadlessConfig FullUserScreen() {
  HeadlessConfig config;
  config.boot.user_screen.assign(25, std::string(80, '#'));
  return config;
}

// Counts a row only if all 80 cells hold a space in the given attribute; columns and rows start at
// 1.
int BlankRows(const host::Screen& s, Byte attr) {
  int blank = 0;
  for (int row = 1; row <= 25; ++row) {
    bool all = true;
    for (int col = 1; col <= 80; ++col)
      all = all && s.Char(col, row) == ' ' && s.Attr(col, row) == attr;
    blank += all;
  }
  return blank;
}

TEST(Wipes, ClearEveryCellRowByRowInTheCurrentAttribute) {
  for (const bool down : {true, false}) {
    HeadlessConfig config = FullUserScreen();
    // One row goes every 40 ms, and each capture falls 20 ms into a step: k = 0 at 20 ms sees one
    // blank row, k = 24 at 980 ms sees all 25.
    for (int k = 0; k < 25; ++k) config.snapshots.push_back((40 * k + 20) * kNanosPerMs);
    const auto result = RunOnPc(
        [down] {
          TextAttr = 0x6E;
          // Starts away from the corner, so that the final position 1,1 must come from the wipe.
          MoveCursor(30, 12);
          if (down) {
            WipeDown();
          } else {
            WipeUp();
          }
        },
        config);
    const host::Screen& end = result.final_screen;
    EXPECT_EQ(BlankRows(end, 0x6E), 25) << (down ? "down" : "up");
    EXPECT_EQ(end.cursor_col, 1);
    EXPECT_EQ(end.cursor_row, 1);
    EXPECT_TRUE(end.cursor_visible);
    EXPECT_EQ(result.end, 1000 * kNanosPerMs);
    for (int k = 0; k < 25; ++k) {
      const host::Screen& s = result.snapshots[std::size_t(k)];
      EXPECT_EQ(BlankRows(s, 0x6E), k + 1) << "at " << Ms(s.at) << " ms";
      // The row cleared last: for k = 3 it is row 4 going down and row 22 going up.
      const int newest = down ? k + 1 : 25 - k;
      EXPECT_EQ(s.Char(80, newest), ' ') << "at " << Ms(s.at) << " ms";
      EXPECT_FALSE(s.cursor_visible);
    }
  }
}

TEST(Spinner, FramesTurnEvery110MsFromTheSlash) {
  HeadlessConfig config = WithKeys("x@1000");
  // Captures at 50, 160, up to 930 ms, each within its 110 ms frame and all before the key at 1000
  // ms.
  for (int k = 0; k < 9; ++k) config.snapshots.push_back((110 * k + 50) * kNanosPerMs);
  const auto result = RunOnPc(
      [] {
        TextAttr = 0x63;
        MoveCursor(1, 9);
        SpinUntilKey();
        // The key comes between the tests at 990 and 1100 ms, so it is noticed at 1100.
        EXPECT_EQ(machine::AttachedHost().Now(), 1100 * kNanosPerMs);  // the next frame's test
        EXPECT_TRUE(KeyWaiting());
        EXPECT_EQ(GetKey(), 'x');
      },
      config);
  // Two full turns of four frames and the first frame of a third.
  const std::string frames = "/\xC4\\|/\xC4\\|/";
  for (int k = 0; k < 9; ++k) {
    const host::Screen& s = result.snapshots[std::size_t(k)];
    // The cast matters for \xC4, which is negative where char is signed.
    EXPECT_EQ(s.Char(1, 9), Byte(frames[std::size_t(k)])) << "frame " << k;
    EXPECT_EQ(s.Attr(1, 9), 0x63);
    EXPECT_FALSE(s.cursor_visible);
  }
  EXPECT_TRUE(result.final_screen.cursor_visible);
  EXPECT_EQ(result.exit_code, 0);
}

TEST(Spinner, DrawsNothingWhenAKeyAlreadyWaits) {
  const auto result = RunOnPc(
      [] {
        // Lets the key due at 0 ms arrive; the clock still at 1 ms afterwards shows that no frame
        // was waited for.
        WaitMs(1);
        MoveCursor(5, 5);
        SpinUntilKey();
        EXPECT_EQ(machine::AttachedHost().Now(), 1 * kNanosPerMs);
        EXPECT_TRUE(KeyWaiting());
      },
      WithKeys("q@0"));
  EXPECT_EQ(result.final_screen.Char(5, 5), ' ');
  EXPECT_TRUE(result.final_screen.cursor_visible);
}

TEST(FlushKeys, DropsWaitingKeysAndExtendedKeysWhole) {
  RunOnPc(
      [] {
        FlushKeys();  // nothing waits: returns at once
        EXPECT_EQ(machine::AttachedHost().Now(), 0);
        // Brings in the three keys due at 0 ms, while z, due at 5 ms, is still to come and must
        // survive the flush.
        WaitMs(1);
        FlushKeys();
        EXPECT_FALSE(KeyWaiting());
        EXPECT_EQ(GetKey(), 'z');  // not the scan code of F1
      },
      WithKeys("a@0 f1@0 b@0 z@5"));
}

}  // namespace
