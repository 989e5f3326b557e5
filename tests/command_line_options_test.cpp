// The command line: numbers in range, options only for the host that takes
// them, values quoted safely, and a --help that tells what a user needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/host/core/exit_codes.h"
#include "platform/host/options/nearest_name.h"
#include "tests/run_tonalux.h"

namespace {

using testing_cli::Outcome;
using testing_cli::RunTonalux;
using testing_cli::TempFolder;

constexpr int kUsage = host::kExitUsage;

std::string Joined(const std::vector<std::string>& args) {
  std::string joined;
  for (const std::string& a : args) joined += a + " ";
  return joined;
}

bool HasControlBytes(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\n') || byte == 0x7F;
  });
}

TEST(CommandLineOptions, NumbersOutOfRangeAreRefusedWithTheirLimits) {
  struct Case {
    std::vector<std::string> args;
    std::string limits;  // as the message states them
  };
  const Case cases[] = {
      {{"--snapshot", "10000000000000"}, "from 0 to 604800000"},
      {{"--snapshot", "604800001"}, "from 0 to 604800000"},
      {{"--snapshot", "-1"}, "from 0 to 604800000"},
      {{"--snapshot", "5ms"}, "from 0 to 604800000"},
      {{"--max-ms", "9223372036855"}, "from 1 to 604800000"},
      {{"--max-ms", "99999999999999999999999"}, "from 1 to 604800000"},
      {{"--max-ms", "0"}, "from 1 to 604800000"},
      {{"--max-ms", "1e3"}, "from 1 to 604800000"},
      {{"--cursor", "4294967297,1"}, "COL,ROW from 1,1 to 80,25"},
      {{"--cursor", "1,4294967297"}, "COL,ROW from 1,1 to 80,25"},
      {{"--cursor", "1,2,3"}, "COL,ROW from 1,1 to 80,25"},
      {{"--cursor", " 1,2"}, "COL,ROW from 1,1 to 80,25"},
      {{"--volume", "101"}, "from 0 to 100"},
      {{"--volume", "4294967316"}, "from 0 to 100"},
      {{"--volume", "5.5"}, "from 0 to 100"},
      {{"--level", "0"}, "--level wants dBFS from -100 to -6"},
      {{"--level", "-100.5"}, "--level wants dBFS from -100 to -6"},
      {{"--level", "-4e1"}, "--level wants dBFS from -100 to -6"},
      {{"--level", "-inf"}, "--level wants dBFS from -100 to -6"},
      // Refused by the value as written, and shown whole.
      {{"--level", "-100.00001"}, "-6, such as -40 or -32.5, not '-100.00001'\n"},
      {{"--level", "-5.99999999999999999"}, "not '-5.99999999999999999'\n"},
      {{"--level", "-40", "--volume", "20"}, "--level and --volume both set the loudness"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    std::vector<std::string> args = {"--headless"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = RunTonalux(args, folder);
    EXPECT_EQ(o.exit_code, kUsage) << Joined(args);
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << Joined(args) << o.err;
    EXPECT_NE(o.err.find(c.limits), std::string::npos) << Joined(args) << o.err;
    EXPECT_TRUE(o.out.empty()) << Joined(args);
  }
}

TEST(CommandLineOptions, AnUnknownOptionNamesTheNearestWithinTwoEdits) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--eer"}, "tonalux: unknown option '--eer': did you mean --ear? (see --help)\n"},
      {{"--eer=left"}, "tonalux: unknown option '--eer=left': did you mean --ear? (see --help)\n"},
      {{"--histroy"},
       "tonalux: unknown option '--histroy': did you mean --history? (see --help)\n"},
      {{"--vol", "5"}, "tonalux: unknown option '--vol': did you mean --volume? (see --help)\n"},
      {{"--au"}, "tonalux: unknown option '--au' (see --help)\n"},  // --audio or --audio-buffer
      {{"--bogus"}, "tonalux: unknown option '--bogus' (see --help)\n"},
      {{"--HELP"}, "tonalux: unknown option '--HELP': did you mean --help? (see --help)\n"},
      {{"-ear", "left"}, "tonalux: unknown option '-ear': did you mean --ear? (see --help)\n"},
      {{"--a"}, "tonalux: unknown option '--a' (see --help)\n"},  // nearer none than its length
      {{"--volume", "5", "--lvel", "-40", "--bogus"},
       "tonalux: unknown option '--lvel' and 1 more: did you mean --level? (see --help)\n"},
      {{"--\x1b[2J"}, "tonalux: unknown option '--\\e[2J' (see --help)\n"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    std::vector<std::string> args = {"--headless"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = RunTonalux(args, folder);
    EXPECT_EQ(o.exit_code, kUsage) << Joined(args);
    EXPECT_EQ(o.err, c.err) << Joined(args);
  }
  const struct {
    std::string from, to;
    std::size_t edits;
  } distances[] = {
      {"eer", "ear", 1},
      {"histroy", "history", 1},
      {"", "ear", 3},
      {"ear", "", 3},
      {"levle", "level", 1},
      {"tones", "tone", 1},
      {"ca", "abc", 3},  // a swap is not edited
                         // again
      {"volume", "volume", 0},
  };
  for (const auto& d : distances) {
    EXPECT_EQ(host::EditDistance(d.from, d.to), d.edits) << d.from << " " << d.to;
  }
}

TEST(CommandLineOptions, TheLimitsThemselvesAreTaken) {
  TempFolder folder;
  const Outcome o = RunTonalux(
      {"--headless", "--keys", "1@2000", "--max-ms", "604800000", "--snapshot", "604800000",
       "--snapshot", "0", "--cursor", "80,25", "--volume", "100", "--report", "-"},
      folder);
  EXPECT_EQ(o.exit_code, 3) << o.err;  // the spinner runs on to --max-ms
  const auto report = nlohmann::json::parse(o.out);
  EXPECT_EQ(report["end_ms"], 604800000.0);
  ASSERT_EQ(report["screens"].size(), 3u);
  EXPECT_EQ(report["screens"][0]["at_ms"], 0.0);
  EXPECT_EQ(report["screens"][1]["at_ms"], 604800000.0);
}

TEST(CommandLineOptions, AnOptionOfTheOtherHostIsRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"--keys", "esc@2000"}, "--keys is for the headless host"},
      {{"--report", "r.json"}, "--report is for the headless host"},
      {{"--snapshot", "5"}, "--snapshot is for the headless host"},
      {{"--user-screen", "u.txt"}, "--user-screen is for the headless host"},
      {{"--cursor", "1,1"}, "--cursor is for the headless host"},
      {{"--mono"}, "--mono is for the headless host"},
      {{"--max-ms", "5"}, "--max-ms is for the headless host"},
      {{"--headless", "--audio", "none"}, "--audio is for the terminal host"},
      {{"--headless", "--audio", "sdl"}, "--audio is for the terminal host"},
      {{"--headless", "--audio-buffer", "4"}, "--audio-buffer is for the terminal host"},
      {{"--audio-buffer", "0"},
       "--audio-buffer wants a whole number of milliseconds from 1 to 100"},
      {{"--audio-buffer", "101"},
       "--audio-buffer wants a whole number of milliseconds from 1 to 100"},
      {{"--audio-buffer", "2.5"},
       "--audio-buffer wants a whole number of milliseconds from 1 to 100"},
      {{"--scale", "2"}, "--scale is for the window host"},
      {{"--headless", "--scale", "fit"}, "--scale is for the window host"},
      {{"--host", "window", "--keys", "esc@2000"}, "--keys is for the headless host"},
      {{"--host", "window", "--scale", "0"}, "--scale wants fit or a whole number from 1 to 8"},
      {{"--host", "window", "--scale", "9"}, "--scale wants fit or a whole number from 1 to 8"},
      {{"--host", "window", "--scale", "2x"}, "--scale wants fit or a whole number from 1 to 8"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const Outcome o = RunTonalux(c.args, folder);
    EXPECT_EQ(o.exit_code, kUsage) << Joined(c.args);
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << Joined(c.args) << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << Joined(c.args) << o.err;
  }
}

TEST(CommandLineOptions, AFlagGivenAValueIsThatValue) {
  const auto report = [](std::vector<std::string> flags) {
    TempFolder folder;
    std::vector<std::string> args = {"--headless", "--keys", "esc@2000", "--report", "-"};
    args.insert(args.end(), flags.begin(), flags.end());
    const Outcome o = RunTonalux(args, folder);
    EXPECT_EQ(o.exit_code, 0) << Joined(args) << o.err;
    return o.out;
  };
  const std::string colour = report({}), mono = report({"--mono"});
  ASSERT_NE(colour, mono);
  EXPECT_EQ(report({"--mono=false"}), colour);
  EXPECT_EQ(report({"--mono=true"}), mono);
  EXPECT_EQ(report({"--mono", "--mono"}), mono);
  TempFolder folder;
  const Outcome bad = RunTonalux({"--headless", "--mono=maybe"}, folder);
  EXPECT_EQ(bad.exit_code, kUsage) << bad.err;
  EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
}

TEST(CommandLineOptions, QuotedValuesCarryNoControlCharacters) {
  const std::vector<std::vector<std::string>> cases = {
      {"--headless", "--user-screen", "\x1b]0;pwned\a"},
      {"--headless", "--max-ms", "\x1b[2J"},
      {"--headless", "--cursor", "1,\x1b[31m"},
      {"--headless", "--volume",
       "\x9b"
       "2J"},
      {"--headless", "--tone", "\x1b]0;pwned\a"},
      {"--headless", "--report", "\x1b[2J/r.json"},
      {"--headless", "--bogus\x1b]0;pwned\a"},
      {"--headless", "--keys", "\x1b@5"},
      {"--host", "window", "--scale", "\x1b[2J"},
  };
  for (const auto& args : cases) {
    TempFolder folder;
    const Outcome o = RunTonalux(args, folder);
    EXPECT_EQ(o.exit_code, kUsage) << Joined(args);
    EXPECT_FALSE(HasControlBytes(o.err)) << o.err;
    EXPECT_EQ(o.err.find('\x9b'), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  }
}

TEST(CommandLineOptions, HelpTellsKeysExitCodesAndHostsAndFitsATerminal) {
  TempFolder folder;
  const Outcome help = RunTonalux({"--help"}, folder);
  ASSERT_EQ(help.exit_code, 0);
  for (const char* needed : {"Every host",
                             "Terminal host",
                             "Headless host",
                             "--report FILE",
                             "--tones FILE",
                             "--wav FILE",
                             "--user-screen FILE",
                             "--max-ms MS",
                             "--volume PERCENT",
                             "ESC",
                             "Ctrl-C",
                             "Ctrl-Z",
                             "any key",
                             "604800000",
                             "Exit codes",
                             "255",
                             "203",
                             "70",
                             "Window host",
                             "--scale N|fit",
                             "Ctrl+F5",
                             "L, R or B"}) {
    EXPECT_NE(help.out.find(needed), std::string::npos) << needed << "\n" << help.out;
  }
  EXPECT_EQ(help.out.find("TEXT"), std::string::npos) << help.out;
  for (const char* code : {"  2 ", "  3 ", "  4 ", "  5 ", "  6 "}) {
    EXPECT_NE(help.out.find(code), std::string::npos) << code;
  }
  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace
