// The hearing test as a user meets it, run whole on the headless host.
#include "app/hearing_test.h"

#include "app/verdicts.h"
#include "platform/machine/machine.h"
#include "screen/screen.h"
#include "tests/headless_fixture.h"

namespace {

using namespace testing_pc;

// Runs the whole program from a script of timed keys and checks its screens, its tones and the
// moment it ends. RunTest holds every scripted run to ending by itself, ScreenAt adds one snapshot
// to such a run, and TonesOf keeps its speaker events. Each call replays the script from the
// start, so a test can look at several moments of one script. The first key comes at 2000 ms or
// later, once the opening wipe is done and the menu waits. The verdict table instead calls
// WriteVerdict directly, with the sweep's variables set by hand.
constexpr int kMenuRow = 3;
// The extra blank before TRUE makes it as wide as FALSE, so both prompts are 76 characters and one
// overwrites the other in place.
const std::string kPromptTrue =
    "Type of test: [1] Low to High [2] High to Low [3] Display:  TRUE [ESC] quits";
const std::string kPromptFalse =
    "Type of test: [1] Low to High [2] High to Low [3] Display: FALSE [ESC] quits";
// 69 characters: centred on an 80-column row they leave 5 columns before and 6 after, hence the
// substr(5, 69) in the tests.
const std::string kFarewell =
    "\x10 Thanks for using \xAF Tonalux! \xAE \xB3 Let other people hear about this. \x11";

// A script must hold enough keys to take the program to its end, usually a last key that leaves
// the menu or the spinner. Without it the host runs out of keys and the test fails, even if the
// wanted snapshot was taken long before.
HeadlessResult RunTest(std::string_view keys, HeadlessConfig config = {}) {
  config.keys = Keys(keys);
  return RunOnPc(ProgramMain, config, RunEnd::Exited);  // the program ends by the end service
}

// The screen at a moment of the run, taken while the program waits.
host::Screen ScreenAt(std::string_view keys, int at_ms, HeadlessConfig config = {}) {
  config.snapshots = {at_ms * kNanosPerMs};
  return RunTest(keys, config).snapshots.at(0);
}

// A user screen whose every row names itself, to see it come back.
HeadlessConfig UserScreen(int cursor_col, int cursor_row) {
  HeadlessConfig config;
  for (int row = 1; row <= 25; ++row)
    config.boot.user_screen.push_back("user row " + std::to_string(row));
  config.boot.cursor_col = cursor_col;
  config.boot.cursor_row = cursor_row;
  return config;
}

TEST(Opening, BannerAndMenuInYellowAndWhiteOnPaletteBlue) {
  const host::Screen s = ScreenAt("esc@5000", 1500);
  EXPECT_EQ(s.RowText(1).substr(0, 16), "-=\xF0 TONALUX \xF0=- ");
  EXPECT_LE(RowText(s, 1).size(), 79u);
  EXPECT_FALSE(RowText(s, 2).empty());
  EXPECT_EQ(s.Attr(1, 1), 0x6E);
  EXPECT_EQ(s.Attr(80, 25), 0x6E);  // the wipe painted it all blue
  EXPECT_EQ(s.RowText(kMenuRow).substr(0, 78), kPromptTrue + "  ");
  EXPECT_EQ(s.Attr(1, kMenuRow), 0x6F);
  // The attributes name background colour 6; it shows as blue because palette register 6 was
  // loaded with 9.
  EXPECT_EQ(s.palette[6], 9);
  EXPECT_FALSE(s.blink);
  EXPECT_FALSE(s.cursor_visible);
  EXPECT_EQ(s.cursor_col, 79);
  EXPECT_EQ(s.cursor_row, kMenuRow);
}

TEST(Opening, WipeUpClearsFromTheBottomOneRowPer40Ms) {
  HeadlessConfig config = UserScreen(1, 1);
  const host::Screen s = ScreenAt("esc@5000", 500, config);
  // About 71 ms for the save, then 40 ms a row from row 25.
  EXPECT_EQ(RowText(s, 14), "user row 14");
  // Row 25 goes at about 71 ms and row 15 ten steps later, at 471; row 14 would go at 511.
  EXPECT_EQ(RowText(s, 15), "");
  EXPECT_EQ(s.Attr(1, 15), 0x6E);
}

TEST(Menu, ThreeTogglesTheDisplayInPlace) {
  const std::string keys = "3@2000 3@2100 x@2200 esc@9000";
  EXPECT_EQ(RowText(ScreenAt(keys, 2050), kMenuRow), kPromptFalse);
  const host::Screen twice = ScreenAt(keys, 2150);
  EXPECT_EQ(RowText(twice, kMenuRow), kPromptTrue);
  EXPECT_EQ(RowText(twice, kMenuRow + 1), "");
  EXPECT_EQ(RowText(ScreenAt(keys, 2250), kMenuRow), kPromptTrue);  // any other key rewrites
}

TEST(Menu, EscAtTheFirstPromptGivesTheUsersScreenBack) {
  HeadlessConfig config = UserScreen(12, 7);
  const auto result = RunTest("esc@2000", config);
  EXPECT_EQ(result.exit_code, 0);
  const host::Screen& s = result.final_screen;
  // The farewell covers columns 6 to 74 of the cursor's row and leaves the rest of that row as it
  // was. The saved column 12 plays no part, and the cursor ends right after the text, on 75.
  EXPECT_EQ(s.RowText(7),
            "user \x10 Thanks for using \xAF Tonalux! \xAE \xB3 Let other people hear about this. "
            "\x11      ");
  EXPECT_EQ(s.RowText(7).substr(5, 69), kFarewell);
  EXPECT_EQ(RowText(s, 6), "user row 6");
  EXPECT_EQ(RowText(s, 8), "user row 8");
  EXPECT_EQ(s.Attr(6, 7), 0x07);
  EXPECT_EQ(s.cursor_col, 75);
  EXPECT_EQ(s.cursor_row, 7);
  EXPECT_TRUE(s.cursor_visible);
  EXPECT_TRUE(s.blink);
  EXPECT_EQ(s.palette[6], 9);  // nothing puts the register back
  // The one-second wipe from the top, in the user's attribute, then the farewell.
  EXPECT_NEAR(Ms(result.end) - 2000, 1000 + 71, 2);
  // Halfway through the wipe both rows are blank, so the attribute tells them apart: row 10
  // already has the user's 0x07, row 20 still the program's 0x6E.
  const host::Screen wiping = ScreenAt("esc@2000", 2500, config);
  EXPECT_EQ(RowText(wiping, 10), "");
  EXPECT_EQ(wiping.Attr(1, 10), 0x07);
  EXPECT_EQ(RowText(wiping, 20), "");
  EXPECT_EQ(wiping.Attr(1, 20), 0x6E);
}

TEST(Menu, UserCursorOnRow25GetsTheFarewellOnRow24) {
  const auto result = RunTest("esc@2000", UserScreen(1, 25));
  EXPECT_EQ(result.final_screen.RowText(24).substr(5, 69), kFarewell);
  EXPECT_EQ(RowText(result.final_screen, 25), "user row 25");
  EXPECT_EQ(result.final_screen.cursor_row, 24);
}

TEST(Menu, AnExtendedKeyWhoseScanCodeIsOneStartsTheRisingSweep) {
  // Alt-N arrives as 0 and then 49, the code of the character 1, and the menu takes the second as
  // a choice.
  const host::Screen s = ScreenAt("alt-n@2000 x@2500 y@9000", 2300);
  EXPECT_EQ(RowText(s, kMenuRow + 1), "Beginning Test at 1 Hz (Ending at 32000)");
  // Alt+comma is 0 then "3": the display is switched off.
  const host::Screen off = ScreenAt("alt-comma@2000 esc@9000", 2300);
  EXPECT_EQ(RowText(off, kMenuRow), kPromptFalse);
}

TEST(Sweeps, StoppedByAKeyAtAChosenTime) {
  // Steps of 20 ms from the key that starts the sweep: the key at +1010 ms is
  // seen after the step that began at +1000 ms, the 51st.
  EXPECT_EQ(RowText(ScreenAt("1@2000 x@3010 y@9000", 3500), kMenuRow + 2), "You ended at 408");
  // Steps of 200 ms: the key at +2010 ms is seen after the 11th step, 69 Hz.
  const host::Screen s = ScreenAt("2@2000 x@4010 y@9000", 5000);
  // The line says 80 but the first step sounds 79, so step k is at 80 - k Hz and the 11th at 69.
  EXPECT_EQ(RowText(s, kMenuRow + 1), "Beginning Test at 80 Hz (Ending at 1 Hz)");
  EXPECT_EQ(RowText(s, kMenuRow + 2), "You ended at 69");
  EXPECT_EQ(RowText(s, kMenuRow + 3),
            "For the high to low range, your hearing is poor; consult a doctor.");
  EXPECT_EQ(s.Attr(1, kMenuRow + 2), 0x6A);
  EXPECT_EQ(s.Attr(1, kMenuRow + 3), 0x6C);
}

TEST(Sweeps, RunningFrequencyIsRewrittenOnTheRowAfterTheAnnouncement) {
  // Step k shows 8k Hz, so 1000 Hz is step 125, which starts at +2480 ms. The snapshot at +2500 ms
  // is its last moment, before step 126 writes 1008.
  const host::Screen s = ScreenAt("1@2000 x@9000 y@9500", 2000 + 20 * 1250 / 10);
  EXPECT_EQ(s.RowText(kMenuRow + 2).substr(0, 12), "1000        ");
  EXPECT_EQ(s.Attr(1, kMenuRow + 2), 0x67);
  EXPECT_EQ(s.cursor_row, kMenuRow + 2);
}

TEST(Sweeps, RisingRunToTheEndIsSuperb) {
  // The full sweep takes 1750 steps of 20 ms and 2250 of 100 ms, 260 seconds, so it is over at
  // 262000 ms; the snapshot at 300000 finds the spinner waiting for y.
  const auto result = RunTest("1@2000 y@400000", [] {
    HeadlessConfig c;
    c.snapshots = {300000 * kNanosPerMs};
    return c;
  }());
  const host::Screen& s = result.snapshots.at(0);
  EXPECT_EQ(RowText(s, kMenuRow + 2), "You ended at 32000");
  EXPECT_EQ(RowText(s, kMenuRow + 3),
            "Your hearing is superb.  Not many people are able to hear at 32000 Hz.");
  EXPECT_NE(std::string_view("/\xC4\\|").find(char(s.Char(1, kMenuRow + 4))), std::string::npos);
  EXPECT_EQ(s.Attr(1, kMenuRow + 4), 0x63);  // the spinner, in cyan
  EXPECT_EQ(result.exit_code, 0);
}

TEST(Sweeps, FallingRunToTheEndGivesTheThreeLineVerdict) {
  const host::Screen s = ScreenAt("2@2000 y@40000", 30000);
  EXPECT_EQ(RowText(s, kMenuRow + 2), "You ended at 1");
  EXPECT_EQ(RowText(s, kMenuRow + 3),
            "For the high to low test, you should be able to hear at 1 Hz.");
  EXPECT_EQ(RowText(s, kMenuRow + 4),
            "But remember the PC Speaker doesn't have a LOW range, it goes to");
  EXPECT_EQ(RowText(s, kMenuRow + 5), "about 40 Hz at its lowest, so the 1 is really 40.");
  // Three verdict lines push the spinner down to the sixth row below the menu; a one-line verdict
  // leaves it on the fourth.
  EXPECT_EQ(s.Char(1, kMenuRow + 6), '/');
}

TEST(Sweeps, AKeyTypedAheadEndsTheSweepAfterItsFirstStep) {
  // The stop key is waiting before the sweep begins. It is looked at after a step, so the first
  // step still counts: 8 Hz rising, 79 Hz falling.
  EXPECT_EQ(RowText(ScreenAt("1@2000 x@2000 y@5000", 4000), kMenuRow + 2), "You ended at 8");
  EXPECT_EQ(RowText(ScreenAt("2@2000 x@2000 y@5000", 4000), kMenuRow + 2), "You ended at 79");
}

TEST(Sweeps, WithTheDisplayOffNothingIsWrittenDuringTheSweep) {
  const std::string keys = "3@2000 1@2100 x@4000 y@9000";
  const host::Screen during = ScreenAt(keys, 3500);
  EXPECT_EQ(RowText(during, kMenuRow + 1), "Beginning Test at 1 Hz (Ending at 32000)");
  EXPECT_EQ(RowText(during, kMenuRow + 2), "");
  EXPECT_EQ(during.cursor_row, kMenuRow + 2);
  const host::Screen after = ScreenAt(keys, 5000);
  // The key at +1900 ms falls on the border between two 20 ms steps, so the number is left out of
  // the check; either step is far below 13500 Hz and gets the same verdict.
  EXPECT_EQ(RowText(after, kMenuRow + 2).substr(0, 13), "You ended at ");
  EXPECT_EQ(RowText(after, kMenuRow + 3).substr(0, 10), "You're sta");
}

TEST(Closing, AKeyDuringTheVerdictDoesNotEndTheSpinner) {
  HeadlessConfig config = UserScreen(1, 1);
  config.snapshots = {4000 * kNanosPerMs};
  // x stops the sweep; z and q arrive with it and must be dropped before the spinner waits. If one
  // were left in the buffer, the spinner would end at once and nothing would spin at 4000 ms.
  const auto result = RunTest("1@2000 x@2500 z@2500 q@2500 y@5000", config);
  const host::Screen& s = result.snapshots.at(0);
  EXPECT_NE(s.Char(1, kMenuRow + 4), ' ');  // still spinning
  EXPECT_EQ(result.exit_code, 0);
  // Up to one frame for the spinner to see the key, then the wipe and the restore.
  EXPECT_GE(Ms(result.end), 5000 + 1071);
  EXPECT_LE(Ms(result.end), 5000 + 110 + 1072);
  EXPECT_EQ(result.final_screen.RowText(1).substr(5, 69), kFarewell);
}

TEST(Closing, CtrlBreakDuringASweepEndsAtTheResultLine) {
  const auto result = RunTest("1@2000 ctrl-break@2500");
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(RowText(result.final_screen, kMenuRow + 2).substr(0, 2), "^C");
  EXPECT_EQ(result.tones.back().divisor, 0u);
}

// ---- The speaker --------------------------------------------------------------

std::vector<machine::SpeakerEvent> TonesOf(std::string_view keys) { return RunTest(keys).tones; }

TEST(Speaker, RisingSweepToneSequence) {
  const auto tones = TonesOf("1@2000 y@400000");
  // Silent for 8 and 16 Hz; then a change at every step whose divisor differs.
  EXPECT_EQ(tones[0].divisor, 1193181u / 24);
  // The divisor must fit 16 bits: 1193181 / 16 is 74573, too large, while 1193181 / 24 is 49715.
  // So the third step, at +40 ms, is the first to sound.
  EXPECT_NEAR(Ms(tones[0].at), 2040, 0.1);
  EXPECT_EQ(tones[1].divisor, 1193181u / 32);
  EXPECT_NEAR(Ms(tones[1].at - tones[0].at), 20, 0.01);
  // Events are recorded when the divisor changes, so it must fall strictly from one to the next.
  // At the top many steps share one: from 31400 Hz on, all give 37. The final 0 is kept out of the
  // loop.
  for (std::size_t i = 1; i + 1 < tones.size(); ++i) {
    ASSERT_LT(tones[i].divisor, tones[i - 1].divisor) << i;
  }
  EXPECT_EQ(tones[tones.size() - 2].divisor, 1193181u / 32000);
  EXPECT_EQ(tones.back().divisor, 0u);
  // 1750 steps of 20 ms up to 14000 Hz and 2250 of 100 ms above; the first two were silent.
  EXPECT_NEAR(Ms(tones.back().at - tones[0].at), 1750 * 20 + 2250 * 100 - 40, 5);
}

TEST(Speaker, RisingSweepStepsWaitLongerAbove14000Hz) {
  HeadlessConfig config;
  config.boot.trace_ports = true;
  RunTest("1@2000 y@400000", config);
  // Every step loads its divisor, low byte first, whether or not it changes.
  std::vector<machine::Nanos> loads;
  std::vector<Word> divisors;
  // Two writes to port 0x42 make one load, so the flag flips at each; the time kept is that of the
  // low byte.
  bool high_next = false;
  for (const machine::PortWrite& w : machine::Pc().port_writes) {
    if (w.port != 0x42) continue;
    if (!high_next) {
      loads.push_back(w.at);
      divisors.push_back(w.value);
    } else {
      divisors.back() = Word(divisors.back() | (w.value << 8));
    }
    high_next = !high_next;
  }
  ASSERT_EQ(loads.size(), 4000u - 2);
  for (std::size_t i = 0; i + 1 < loads.size(); ++i) {
    // Index 0 is the third step, the first whose divisor fits, hence 24 Hz. The change to 100 ms
    // comes after 14000 Hz itself.
    const int freq = 8 * int(i + 3);
    const double step_ms = Ms(loads[i + 1] - loads[i]);
    ASSERT_NEAR(step_ms, freq > 14000 ? 100 : 20, 0.01) << freq << " Hz";
    ASSERT_EQ(divisors[i], 1193181 / freq) << freq << " Hz";
  }
}

TEST(Speaker, FallingSweepToneSequence) {
  const auto tones = TonesOf("2@2000 y@40000");
  ASSERT_EQ(tones.size(), 61u + 1);  // 79..19 Hz, then silence
  EXPECT_EQ(tones[0].divisor, 1193181u / 79);
  EXPECT_NEAR(Ms(tones[0].at), 2000, 0.1);
  // 19 Hz is the lowest whole frequency the timer can make: 1193181 / 19 is 62799, but 1193181 /
  // 18 is 66287 and does not fit 16 bits.
  EXPECT_EQ(tones[60].divisor, 1193181u / 19);
  EXPECT_NEAR(Ms(tones[60].at - tones[59].at), 200, 0.01);
  // 19 Hz keeps sounding while Freq runs from 19 down to 1, 400 ms a step.
  EXPECT_EQ(tones[61].divisor, 0u);
  EXPECT_NEAR(Ms(tones[61].at - tones[60].at), 19 * 400, 0.1);
}

TEST(Speaker, SilencedAfterAStoppedSweep) {
  for (const std::string_view keys : {"1@2000 x@2100 y@9000", "2@2000 x@2100 y@9000"}) {
    const auto tones = TonesOf(keys);
    ASSERT_FALSE(tones.empty()) << keys;
    EXPECT_EQ(tones.back().divisor, 0u) << keys;
    // Silence must come with the stop, not with the end of the program after 9000 ms.
    EXPECT_LT(Ms(tones.back().at), 2500) << keys;
  }
}

// ---- The verdict tables ---------------------------------------------------------

TEST(Verdicts, Table) {
  const std::string poor = "For the high to low range, your hearing is poor; consult a doctor.";
  const std::string careful =
      "For the high to low range, your hearing is OK but you should be careful.";
  const std::string low_ok = "Your low range hearing is OK.  But remember this is the PC Speaker.";
  const std::string normal = "Your hearing is normal.  If you are an adult, this is excellent.";
  const std::string flaky1 = "Your hearing's a little flaky. Consider listening to music softer.";
  const std::string flaky2 = "  Change your habits now!";
  const std::string deaf = "You're starting to go deaf.  It is advised you consult an ear doctor.";
  const auto superb = [](int f) {
    return "Your hearing is superb.  Not many people are able to hear at " + std::to_string(f) +
           " Hz.";
  };
  struct Case {
    bool high_to_low;
    Integer freq;
    std::vector<std::string> lines;
  };
  // Falling results change between 51 and 50, 31 and 30, 21 and 20, and 2 and 1; the cases 20, 11
  // and 2 expect no line at all. Rising results are multiples of 8, so each pair straddles a
  // threshold: 16496 and 16504 lie on either side of 16500.
  const Case cases[] = {
      {true, 79, {poor}},
      {true, 51, {poor}},
      {true, 50, {careful}},
      {true, 31, {careful}},
      {true, 30, {low_ok}},
      {true, 21, {low_ok}},
      {true, 20, {}},
      {true, 11, {}},
      {true, 2, {}},
      {true,
       1,
       {"For the high to low test, you should be able to hear at 1 Hz.",
        "But remember the PC Speaker doesn't have a LOW range, it goes to",
        "about 40 Hz at its lowest, so the 1 is really 40."}},
      {false, 32000, {superb(32000)}},
      {false, 16504, {superb(16504)}},
      {false, 16496, {normal}},
      {false, 14504, {normal}},
      {false, 14496, {flaky1, flaky2}},
      {false, 13504, {flaky1, flaky2}},
      {false, 13496, {deaf}},
      {false, 8, {deaf}},
  };
  for (const Case& c : cases) {
    const auto result = RunOnPc([&] {
      // No sweep runs here: HighToLow and Freq are what the verdict is chosen from, so they are
      // set directly, and the toolkit is started first because ProgramMain is not called.
      InitScreenToolkit();
      HighToLow = c.high_to_low;
      Freq = c.freq;
      MoveCursor(1, 6);
      WriteVerdict();
      EXPECT_EQ(CursorRow(), 6 + int(c.lines.size())) << c.freq;
      EXPECT_EQ(CursorColumn(), 1) << c.freq;
    });
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(RowText(result.final_screen, 6 + int(i)), c.lines[i])
          << (c.high_to_low ? "falling " : "rising ") << c.freq;
      EXPECT_EQ(result.final_screen.Attr(1, 6 + int(i)), 0x6C);
    }
    EXPECT_EQ(RowText(result.final_screen, 6 + int(c.lines.size())), "") << c.freq;
  }
}

TEST(Verdicts, RisingBoundariesAreReachedByTheSweep) {
  // The first steps above and the last below each threshold, stopped by a key.
  for (const auto& [stop_freq, first_words] : {std::pair{16504, "Your hearing is superb"},
                                               {16496, "Your hearing is normal"},
                                               {14504, "Your hearing is normal"},
                                               {14496, "Your hearing's a little"},
                                               {13504, "Your hearing's a little"},
                                               {13496, "You're starting"}}) {
    // Step k (Freq = 8k) starts at 20(k-1) ms below 14000 Hz and 100 ms a step above.
    const int k = stop_freq / 8;
    // For 16504, k is 2063, so the step starts at 35000 + 100 * 312 = 66200 ms. The key goes 10 ms
    // into it and is seen at its end, 90 ms later, well before the snapshot 500 ms after the key.
    const int start_ms = k <= 1750 ? 20 * (k - 1) : 20 * 1750 + 100 * (k - 1 - 1750);
    const int key_ms = 2000 + start_ms + 10;
    const std::string keys =
        "1@2000 x@" + std::to_string(key_ms) + " y@" + std::to_string(key_ms + 1000);
    const host::Screen s = ScreenAt(keys, key_ms + 500);
    EXPECT_EQ(RowText(s, kMenuRow + 2), "You ended at " + std::to_string(stop_freq));
    EXPECT_EQ(RowText(s, kMenuRow + 3).substr(0, std::string(first_words).size()), first_words)
        << stop_freq;
  }
}

}  // namespace
