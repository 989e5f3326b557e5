// The headless host: the key script, snapshots and the ends of a run.
#include "platform/host/headless/key_script.h"
#include "platform/machine/machine.h"
#include "tests/headless_fixture.h"

namespace {

using namespace testing_pc;

// Checks the names and times of key scripts, then runs small programs on the headless host and
// looks at what it reports. The key tests call the parser directly; the host tests pass a lambda
// to RunOnPc, which fails the test when the run ends otherwise than expected. Times are on the
// host's own clock, which a program's waits move on, so the checks can ask for exact milliseconds.
// Assertions inside a lambda see the machine while it runs, those after it the returned result.
TEST(KeyScript, NamesAndCharacters) {
  struct Case {
    std::string_view name;
    Byte ch, scan;
  };
  // A key without a character has ch 0 and is told by its scan code alone. Some of those codes
  // equal characters: 49 is '1', 51 is '3' and 27 is Esc, which matters to a program that reads
  // the 0 and the code one after the other.
  const Case cases[] = {
      {"a", 'a', 0x1E},           {"A", 'A', 0x1E},
      {"1", '1', 0x02},           {"@", '@', 0x03},
      {"esc", 27, 0x01},          {"enter", 13, 0x1C},
      {"space", ' ', 0x39},       {"tab", 9, 0x0F},
      {"backspace", 8, 0x0E},     {"f1", 0, 0x3B},
      {"f10", 0, 0x44},           {"f11", 0, 0x85},
      {"f12", 0, 0x86},           {"up", 0, 0x48},
      {"down", 0, 0x50},          {"left", 0, 0x4B},
      {"right", 0, 0x4D},         {"home", 0, 0x47},
      {"end", 0, 0x4F},           {"pgup", 0, 0x49},
      {"pgdn", 0, 0x51},          {"ins", 0, 0x52},
      {"del", 0, 0x53},           {"alt-a", 0, 0x1E},
      {"alt-n", 0, 49},           {"alt-z", 0, 0x2C},
      {"alt-1", 0, 0x78},         {"alt-0", 0, 0x81},
      {"alt-minus", 0, 0x82},     {"alt-equals", 0, 0x83},
      {"alt-lbracket", 0, 0x1A},  {"alt-rbracket", 0, 27},
      {"alt-semicolon", 0, 0x27}, {"alt-quote", 0, 0x28},
      {"alt-backquote", 0, 0x29}, {"alt-backslash", 0, 0x2B},
      {"alt-comma", 0, 51},       {"alt-period", 0, 0x34},
      {"alt-slash", 0, 0x35},     {"ctrl-c", 3, 0x2E},
  };
  for (const Case& c : cases) {
    const auto key = host::KeyByName(c.name);
    ASSERT_TRUE(key) << c.name;
    EXPECT_EQ(key->key, (machine::PcKey{c.ch, c.scan})) << c.name;
    EXPECT_FALSE(key->is_break) << c.name;
  }
  EXPECT_TRUE(host::KeyByName("ctrl-break")->is_break);
  // Near misses: function keys run from f1 to f12 without a leading zero, alt- needs a known key
  // after it, and the single byte 0x7F is no key name.
  for (const std::string_view bad : {"f0", "f13", "f01", "alt-", "alt-aa", "escape", "é", "\x7f"}) {
    EXPECT_FALSE(host::KeyByName(bad)) << bad;
  }
}

TEST(KeyScript, TimesAndErrors) {
  // Runs of blanks and a tab separate entries. In @@5 the first @ is the key and the second starts
  // the time, and two keys may share 5 ms.
  const auto keys = Keys("1@0   @@5 esc@5\tx@1200");
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[1].key.ch, '@');
  EXPECT_EQ(keys[3].at, 1200 * kNanosPerMs);
  EXPECT_TRUE(std::get<std::vector<host::ScriptedKey>>(host::ParseKeyScript("")).empty());

  // Equal times pass above, but y@9 after x@10 goes back in time. The long run of nines is past
  // the range of 64 bits and must be refused, not wrapped.
  const std::pair<std::string_view, std::string_view> bad[] = {
      {"x", "is not KEY@MS"},          {"x@", "is not KEY@MS"},
      {"@5", "is not KEY@MS"},         {"x@5ms", "malformed time"},
      {"x@-5", "malformed time"},      {"x@10 y@9", "earlier than"},
      {"bogus@1", "unknown key name"}, {"x@99999999999999999999", "malformed time"},
  };
  for (const auto& [script, message] : bad) {
    const auto parsed = host::ParseKeyScript(script);
    const auto* error = std::get_if<host::ScriptError>(&parsed);
    ASSERT_TRUE(error) << script;
    EXPECT_NE(error->message.find(message), std::string::npos) << script << ": " << error->message;
  }
}

TEST(HeadlessHost, KeysArriveAtTheirTimes) {
  RunOnPc(
      [] {
        WaitMs(99);
        EXPECT_FALSE(KeyWaiting());
        WaitMs(1);
        EXPECT_TRUE(KeyWaiting());
        EXPECT_EQ(GetKey(), 'a');
        EXPECT_EQ(GetKey(), 'b');  // blocks until 300 ms
        EXPECT_EQ(machine::AttachedHost().Now(), 300 * kNanosPerMs);
      },
      WithKeys("a@100 b@300"));
}

TEST(HeadlessHost, FullBufferLosesKeys) {
  // Twenty keys at 0 ms, of which 15 fit the buffer and 5 are lost.
  std::string script;
  for (int i = 0; i < 20; ++i) script += "x@0 ";
  RunOnPc(
      [] {
        WaitMs(1);
        int waiting = 0;
        while (KeyWaiting()) {
          GetKey();
          ++waiting;
        }
        EXPECT_EQ(waiting, 15);
      },
      WithKeys(script));
}

TEST(HeadlessHost, EndsARunThatWaitsForAKeyTheScriptLacks) {
  const auto result = RunOnPc(
      [] {
        WaitMs(500);
        GetKey();
      },
      RunEnd::OutOfKeys);
  EXPECT_EQ(result.stop, host::HostStop::OutOfKeys);
  // No exit code, since the program neither returned nor ended itself.
  EXPECT_FALSE(result.exit_code);
  EXPECT_EQ(result.end, 500 * kNanosPerMs);
}

TEST(HeadlessHost, EndsARunThatPassesTheTimeLimit) {
  HeadlessConfig config;
  config.time_limit = 1000 * kNanosPerMs;
  // Asked for out of order and given back by time. At 900 ms nine writes show, those at 0 to 800
  // ms: the snapshot comes before the write due at the same moment.
  config.snapshots = {2000 * kNanosPerMs, 900 * kNanosPerMs};
  const auto result = RunOnPc(
      [] {
        for (int i = 0;; ++i) {
          PutText("x");
          WaitMs(100);
        }
      },
      config, RunEnd::TimeLimit);
  EXPECT_EQ(result.stop, host::HostStop::TimeLimit);
  EXPECT_EQ(result.end, 1000 * kNanosPerMs);
  ASSERT_EQ(result.snapshots.size(), 2u);
  EXPECT_EQ(result.snapshots[0].at, 900 * kNanosPerMs);
  EXPECT_EQ(RowText(result.snapshots[0], 1), "xxxxxxxxx");
  // The write at 1000 ms ran; the wait after it passed the limit.
  EXPECT_EQ(RowText(result.snapshots[1], 1), "xxxxxxxxxxx");  // after the end: the last screen
}

TEST(HeadlessHost, SnapshotsShowTheScreenAtTheirTime) {
  HeadlessConfig config;
  config.snapshots = {150 * kNanosPerMs, 50 * kNanosPerMs, 250 * kNanosPerMs};
  const auto result = RunOnPc(
      [] {
        PutText("one");
        WaitMs(100);
        PutText(" two");
        WaitMs(100);
        PutText(" three");
        WaitMs(100);
      },
      config);
  ASSERT_EQ(result.snapshots.size(), 3u);
  EXPECT_EQ(RowText(result.snapshots[0], 1), "one");
  EXPECT_EQ(RowText(result.snapshots[1], 1), "one two");
  EXPECT_EQ(RowText(result.snapshots[2], 1), "one two three");
  EXPECT_EQ(result.snapshots[2].cursor_col, 14);
}

TEST(HeadlessHost, UserScreenAndCursor) {
  HeadlessConfig config;
  config.boot.user_screen = {"$ ls", "file"};
  config.boot.cursor_col = 3;
  config.boot.cursor_row = 3;
  // An empty program leaves the boot screen as it was, and returning from it counts as exit code
  // 0.
  const auto result = RunOnPc([] {}, config);
  EXPECT_EQ(RowText(result.final_screen, 1), "$ ls");
  EXPECT_EQ(RowText(result.final_screen, 2), "file");
  EXPECT_EQ(result.final_screen.Attr(80, 25), 0x07);
  EXPECT_EQ(result.final_screen.cursor_col, 3);
  EXPECT_EQ(result.final_screen.cursor_row, 3);
  EXPECT_EQ(result.exit_code, 0);
}

}  // namespace
