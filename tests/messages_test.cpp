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
      // The bidirectional controls, which show a quoted value reversed.
      {"\xe2\x80\xaegpj.exe", "\\xE2\\x80\\xAEgpj.exe"},  // U+202E
      {"\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f", "\\xD8\\x9C\\xE2\\x80\\x8E\\xE2\\x80\\x8F"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad",
       "\\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xAC\\xE2\\x80\\xAD"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9",
       "\\xE2\\x81\\xA6\\xE2\\x81\\xA7\\xE2\\x81\\xA8\\xE2\\x81\\xA9"},
      // Their neighbours are printable: a dash, a narrow space, Arabic text.
      {"\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xa5\xd8\x9b\xd8\xa7",
       "\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xa5\xd8\x9b\xd8\xa7"},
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

TEST(Messages, AMessageCutsALongValueInTheMiddleKeepingTheFolderAndFileName) {
  struct Case {
    std::string in, out;
  };
  const std::string e_acute = "\xc3\xa9";
  std::string e_acute_10;
  for (int i = 0; i < 10; ++i) e_acute_10 += e_acute;
  const Case cases[] = {
      {"/home/ann/notes.txt", "'/home/ann/notes.txt'"},          // fits
      {std::string(24, '9'), "'" + std::string(24, '9') + "'"},  // just fits
      // The folder and the file name stay; the cut is before them.
      {"/mnt/nowhere/deeper/still/music/r.wav", "'/mnt/nowh.../music/r.wav'"},
      // Only the file name fits whole.
      {"/mnt/a/" + std::string(20, 'f') + "/r.wav",
       "'/mnt/a/" + std::string(8, 'f') + ".../r.wav'"},
      // No end fits whole: both ends, as much of each as there is room for.
      {std::string(30, 'r') + ".json",
       "'" + std::string(11, 'r') + "..." + std::string(5, 'r') + ".json'"},
      {"/" + std::string(30, 'r'),
       "'/" + std::string(10, 'r') + "..." + std::string(10, 'r') + "'"},
      // An escape is never cut in two, nor a character.
      {std::string(10, '\x9b'), "'\\x9B\\x9B\\x9B...\\x9B\\x9B'"},
      {e_acute_10 + e_acute_10 + e_acute_10, "'" + e_acute_10 + e_acute + "..." + e_acute_10 + "'"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::QuotedMiddleCut(c.in, 24), c.out) << c.in;
  // The message's line fits 80 columns, whatever the words around the value.
  const std::string message =
      host::QuotingMessage("cannot write --wav ", "/mnt/" + std::string(200, 'x') + "/music/r.wav",
                           ": No such file or directory");
  EXPECT_EQ(message.size() + 9, 80u) << message;
  EXPECT_NE(message.find(".../music/r.wav': No such file"), std::string::npos) << message;
  // A short value is whole however long the words: a number cut tells nothing.
  const std::string words(70, 'w');
  const struct {
    std::string value, quoted;
  } short_values[] = {
      {"-100.00001", "'-100.00001'"},
      {"-5.99999999999999999", "'-5.99999999999999999'"},
      {"-9223372036854775808", "'-9223372036854775808'"},
      {std::string(21, '9'), "'" + std::string(3, '9') + "..." + std::string(2, '9') + "'"},
  };
  for (const auto& c : short_values) {
    EXPECT_EQ(host::QuotingMessage(words, c.value), words + c.quoted) << c.value;
  }
}

}  // namespace
