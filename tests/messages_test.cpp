// Quoting user text in messages: nothing a terminal acts on gets through raw.
#include "platform/host/core/messages.h"

#include <gtest/gtest.h>

namespace {

TEST(Messages, EscapesWhatATerminalWouldActOn) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain.txt", "plain.txt"},
      {"\x1b]0;pwned\a", "\\e]0;pwned\\a"},  // a title change
      {"a\tb\nc\rd\be\vf\fg", "a\\tb\\nc\\rd\\be\\vf\\fg"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x7f\x01", "\\x7F\\x01"},
      {"back\\slash", "back\\\\slash"},  // so an escape is never ambiguous
      {"caf\xc3\xa9 \xe2\x94\x82 \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x94\x82 \xf0\x9f\x8e\xb5"},
      {"\xc2\x9b"
       "31m",
       "\\xC2\\x9B31m"},                             // CSI as a C1 control
      {"\xff\xfe", "\\xFF\\xFE"},                    // not UTF-8
      {"\xc0\xaf", "\\xC0\\xAF"},                    // overlong
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xe2\x94", "\\xE2\\x94"},                    // cut short
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(host::Escaped(c.in), c.out) << c.out;
  EXPECT_EQ(host::Quoted("\x1b[2J"), "'\\e[2J'");
}

TEST(Messages, QuotedCutKeepsALongValueToItsColumnsWithoutSplittingAnEscape) {
  struct Case {
    std::string in, out;
  };
  const std::string e_acute = "\xc3\xa9";
  std::string many_e_acute, e_acute_21;
  for (int i = 0; i < 30; ++i) many_e_acute += e_acute;
  for (int i = 0; i < 21; ++i) e_acute_21 += e_acute;
  const Case cases[] = {
      {"short", "'short'"},
      {std::string(24, '9'), "'" + std::string(24, '9') + "'"},  // just fits
      {std::string(25, '9'), "'" + std::string(21, '9') + "...'"},
      {std::string(12, '\x1b'), "'\\e\\e\\e\\e\\e\\e\\e\\e\\e\\e\\e\\e'"},
      {std::string(10, '\x9b'), "'\\x9B\\x9B\\x9B\\x9B\\x9B...'"},  // 20 columns, not 21
      {many_e_acute, "'" + e_acute_21 + "...'"},  // a character is a column, not a byte
  };
  for (const Case& c : cases) EXPECT_EQ(host::QuotedCut(c.in, 24), c.out) << c.out;
}

}  // namespace
