// Strict UTF-8, and text in code page 437 read through it.
#include "platform/host/core/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/host/core/cp437.h"

namespace {

using host::DecodeUtf8;
using host::Utf8Step;
using Result = Utf8Step::Result;

TEST(Utf8, DecodesStrictly) {
  const struct {
    std::string name, bytes;
    Utf8Step step;
  } cases[] = {
      {"ascii", "a", {Result::Char, U'a', 1}},
      {"two bytes, lowest", "\xc2\x80", {Result::Char, 0x80, 2}},
      {"three bytes", "\xe2\x94\x82", {Result::Char, 0x2502, 3}},
      {"four bytes, highest", "\xf4\x8f\xbf\xbf", {Result::Char, 0x10FFFF, 4}},
      {"last before the surrogates", "\xed\x9f\xbf", {Result::Char, 0xD7FF, 3}},
      {"first after the surrogates", "\xee\x80\x80", {Result::Char, 0xE000, 3}},
      {"overlong two bytes", "\xc0\xaf", {}},
      {"overlong C1", "\xc1\xbf", {}},
      {"overlong three bytes", "\xe0\x80\xaf", {}},
      {"overlong four bytes", "\xf0\x80\x80\xaf", {}},
      {"a surrogate", "\xed\xa0\x80", {}},
      {"above U+10FFFF", "\xf4\x90\x80\x80", {}},
      {"F5 lead", "\xf5\x80\x80\x80", {}},
      {"FF", "\xff", {}},
      {"a stray continuation", "\x80", {}},
      {"a lead before a non-continuation", "\xc3x", {}},
      {"a bad third byte", "\xe2\x94x", {}},
      {"a prefix waits", "\xe2\x94", {Result::Incomplete, 0, 2}},
      {"a four-byte prefix waits", "\xf0", {Result::Incomplete, 0, 1}},
      {"an overlong prefix does not wait", "\xe0\x80", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeUtf8(c.bytes), c.step) << c.name;
  }
}

TEST(Utf8, EncodingRoundTrips) {
  for (const char32_t code : {0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::string bytes;
    host::AppendUtf8(bytes, code);
    EXPECT_EQ(DecodeUtf8(bytes), (Utf8Step{Result::Char, code, bytes.size()}))
        << std::uint32_t(code);
  }
}

TEST(Cp437FromUtf8, RefusesMalformedText) {
  EXPECT_EQ(host::Cp437FromUtf8("caf\xc3\xa9 \xe2\x94\x82\xe2\x82\xac\t"),
            std::string("caf\x82 \xb3? "));
  for (const std::string bad :
       {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "ok\x80", "\xe2\x94"}) {
    EXPECT_EQ(host::Cp437FromUtf8(bad), std::nullopt) << bad;
  }
}

}  // namespace
