// The --keys script: names of modified keys, and times checked for range.
#include "platform/host/headless/key_script.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using host::ParseKeyScript;
using host::ScriptedKey;
using host::ScriptError;

// Checks the key script parser through its two outcomes, a list of timed keys or a ScriptError,
// and checks the key name lookup directly. ErrorOf reduces a parse to its error text, empty when
// the script was accepted, so the tests can compare wording.
std::string ErrorOf(std::string_view script) {
  const auto parsed = ParseKeyScript(script);
  const auto* error = std::get_if<ScriptError>(&parsed);
  return error ? error->message : "";
}

TEST(KeyScript, ModifiedKeysByName) {
  const struct {
    std::string_view name;
    Byte ch, scan;
  } cases[] = {
      {"shift-tab", 0, 0x0F}, {"ctrl-tab", 0, 0x94}, {"alt-tab", 0, 0xA5},    {"shift-f1", 0, 0x54},
      {"ctrl-f1", 0, 0x5E},   {"alt-f1", 0, 0x68},   {"shift-f12", 0, 0x88},  {"ctrl-up", 0, 0x8D},
      {"ctrl-left", 0, 0x73}, {"alt-del", 0, 0xA3},  {"shift-home", 0, 0x47},
  };
  // Shift with Home expects 0x47, the plain Home code, whereas the other modified keys here have
  // codes of their own.
  for (const auto& c : cases) {
    const auto key = host::KeyByName(c.name);
    // Stops the test before the next line dereferences an empty result.
    ASSERT_TRUE(key) << c.name;
    EXPECT_EQ(key->key, (machine::PcKey{c.ch, c.scan})) << c.name;
  }
  // Function key numbers run from 1 to 12 without a leading zero, and one too long for an integer
  // must be refused, not wrapped round to a valid key.
  for (const std::string_view bad : {"shift-", "shift-f13", "ctrl-f0", "ctrl-f01", "shift-x",
                                     "alt-f99999999999", "f99999999999", "f-1", "ctrl-esc"}) {
    EXPECT_FALSE(host::KeyByName(bad)) << bad;
  }
}

TEST(KeyScript, TimesAreCheckedForRange) {
  const auto parsed = ParseKeyScript("a@0 b@1000000000000");
  ASSERT_TRUE(std::holds_alternative<std::vector<ScriptedKey>>(parsed)) << ErrorOf("");
  // The largest time allowed, 10^12 ms, is stored as 10^18 ns, which still fits a signed 64-bit
  // count.
  EXPECT_EQ(std::get<std::vector<ScriptedKey>>(parsed)[1].at, 1'000'000'000'000LL * 1'000'000);
  // The first is one past the limit. 9223372036854775807 fits 64 bits but would overflow once
  // turned into nanoseconds, so parsing as an integer isn't enough. A sign is refused even on
  // zero.
  for (const std::string_view bad :
       {"x@1000000000001", "x@99999999999999999999", "x@-1", "x@-0", "x@+5", "x@0x10", "x@5.0",
        "x@9223372036854775807", "x@-9223372036854775808"}) {
    EXPECT_NE(ErrorOf(bad).find("malformed time (0 to 10^12 ms)"), std::string::npos)
        << bad << ": " << ErrorOf(bad);
  }
  // With nothing after the '@' the item fails on its form, before any time is read.
  EXPECT_NE(ErrorOf("x@").find("is not KEY@MS"), std::string::npos);
}

TEST(KeyScript, MessagesEscapeControlCharacters) {
  EXPECT_EQ(ErrorOf("\x1b[2J@5"), "unknown key name '\\e[2J' in the key script");
  EXPECT_EQ(ErrorOf("x\x07"), "key script item 'x\\a' is not KEY@MS");
  EXPECT_EQ(ErrorOf("x@5\x9b"), "key script item 'x@5\\x9B': malformed time (0 to 10^12 ms)");
}

}  // namespace
