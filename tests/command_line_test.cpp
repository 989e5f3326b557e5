// The tonalux executable's headless mode, as a script or a user calls it.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/host/audio/tone_synth.h"
#include "tests/run_tonalux.h"

using Byte = unsigned char;

namespace {

using testing_cli::Outcome;
using testing_cli::RunTonalux;
using testing_cli::Slurp;
using testing_cli::TempFolder;
using Args = std::vector<std::string>;

std::string Joined(const Args& args) {
  std::string text;
  for (const std::string& a : args) text += (text.empty() ? "" : " ") + a;
  return text;
}

TEST(CommandLine, BadInputIsAOneLineErrorWithCode2) {
  const TempFolder folder;
  folder.Write("user.txt", "ok\n");
  const Args cases[] = {
      {"--headless", "--bogus"},
      {"--headless", "--keys", "nokey@5"},
      {"--headless", "--keys", "x@5 y@4"},
      {"--headless", "--keys", "x@five"},
      {"--headless", "--cursor", "0,5"},
      {"--headless", "--cursor", "81,1"},
      {"--headless", "--cursor", "3,26"},
      {"--headless", "--cursor", "3"},
      {"--headless", "--user-screen", "/nonexistent/screen.txt"},
      {"--headless", "--report", "/nonexistent/dir/report.json"},
      {"--headless", "--max-ms", "-5"},
      {"--headless", "--snapshot", "x"},
      {"--host", "console"},
      {"--host", "terminal", "--headless"},
      {"--headless", "--window"},
      {"--window", "--host", "terminal"},
      {"--host", "window", "--keys", "esc@2000"},
  };
  for (const Args& args : cases) {
    const Outcome o = RunTonalux(args, folder);
    EXPECT_EQ(o.exit_code, 2) << Joined(args);
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << Joined(args) << ": " << o.err;
    EXPECT_EQ(o.err.rfind("tonalux: ", 0), 0u) << Joined(args) << ": " << o.err;
    EXPECT_TRUE(o.out.empty()) << Joined(args);
  }
}

TEST(CommandLine, WithoutATerminalItPointsToHeadless) {
  const TempFolder folder;
  const Outcome o = RunTonalux({"--audio", "none"}, folder);
  EXPECT_EQ(o.exit_code, 2);
  EXPECT_NE(o.err.find("must be a terminal"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("--headless"), std::string::npos) << o.err;
  EXPECT_TRUE(o.out.empty());
}

TEST(CommandLine, TheHostIsOneOption) {
  const TempFolder folder;
  for (const Args& args : {Args{"--host", "headless", "--keys", "esc@2000"},
                           Args{"--host", "headless", "--headless", "--keys", "esc@2000"},
                           Args{"--headless", "--keys", "esc@2000"}}) {
    const Outcome o = RunTonalux(args, folder);
    EXPECT_EQ(o.exit_code, 0) << Joined(args) << ": " << o.err;
    EXPECT_FALSE(o.out.empty()) << Joined(args);
  }
  const Outcome terminal = RunTonalux({"--host", "terminal", "--audio", "none"}, folder);
  EXPECT_EQ(terminal.exit_code, 2);
  EXPECT_NE(terminal.err.find("must be a terminal"), std::string::npos) << terminal.err;
}

TEST(CommandLine, HelpAndVersion) {
  const TempFolder folder;
  const Outcome help = RunTonalux({"--help"}, folder);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("--headless"), std::string::npos);
  EXPECT_NE(help.out.find("--keys"), std::string::npos);
  const Outcome version = RunTonalux({"--version"}, folder);
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("tonalux ", 0), 0u);
}

TEST(CommandLine, ScreenTextByDefault) {
  const TempFolder folder;
  const std::string user = folder.Write("user.txt", "$ ls\nnotes.txt  \xE2\x94\x82 box\n$ \n");
  const Outcome o = RunTonalux(
      {"--headless", "--keys", "esc@2000", "--cursor", "3,3", "--user-screen", user}, folder);
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.out.rfind("$ ls\nnotes.txt  \xE2\x94\x82 box\n$    \xE2\x96\xBA Thanks for using", 0),
            0u)
      << o.out;
  EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 25);
}

TEST(CommandLine, ReportTonesAndHostEnds) {
  const TempFolder folder;
  const std::string tones = folder.File("tones.csv");
  const Outcome o = RunTonalux({"--headless", "--keys", "1@2000 x@2100", "--snapshot", "2050",
                                "--report", "-", "--tones", tones},
                               folder);
  EXPECT_EQ(o.exit_code, 3);  // the spinner polls and the script has no key left: --max-ms
  EXPECT_NE(o.err.find("--max-ms"), std::string::npos) << o.err;
  const auto report = nlohmann::json::parse(o.out);
  EXPECT_TRUE(report["exit_code"].is_null());
  EXPECT_EQ(report["end_ms"], 3600000.0);
  ASSERT_EQ(report["screens"].size(), 2u);
  const auto& s = report["screens"][0];
  EXPECT_EQ(s["at_ms"], 2050.0);
  ASSERT_EQ(s["text"].size(), 25u);
  EXPECT_EQ(s["text"][0].get<std::string>().substr(0, 19), "-=\xE2\x89\xA1 TONALUX \xE2\x89\xA1=-");
  EXPECT_EQ(s["attr"][3].get<std::string>().size(), 160u);
  EXPECT_EQ(s["attr"][3].get<std::string>().substr(0, 2), "6F");  // the announcement, in white
  EXPECT_EQ(s["attr"][4].get<std::string>().substr(0, 2), "67");  // the running frequency
  EXPECT_EQ(s["cursor"]["visible"], false);
  EXPECT_EQ(s["blink"], false);
  EXPECT_EQ(s["palette"][6], 9);
  const std::string csv = Slurp(tones);
  EXPECT_EQ(csv.rfind("at_ms,divisor,hz\n2040.", 0), 0u) << csv;
  EXPECT_NE(csv.find(",49715,24.000\n"), std::string::npos) << csv;

  const Outcome blocked = RunTonalux({"--headless", "--keys", "3@2000"}, folder);
  EXPECT_EQ(blocked.exit_code, 3);
  EXPECT_NE(blocked.err.find("ran out"), std::string::npos) << blocked.err;
  EXPECT_NE(blocked.out.find("Display: FALSE"), std::string::npos);
}

TEST(CommandLine, WavIsExactAndTheSameEveryRun) {
  const TempFolder folder;
  const std::string a = folder.File("a.wav"), b = folder.File("b.wav");
  const Args run = {"--headless", "--keys", "1@2000 x@3000 y@3100", "--ear", "right", "--wav"};
  const auto with = [&](const std::string& wav) {
    Args args = run;
    args.push_back(wav);
    return args;
  };
  ASSERT_EQ(RunTonalux(with(a), folder).exit_code, 0);
  ASSERT_EQ(RunTonalux(with(b), folder).exit_code, 0);
  const std::string wav = Slurp(a);
  EXPECT_EQ(wav, Slurp(b));
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  const auto u16 = [&](std::size_t at) {
    return unsigned(Byte(wav[at])) | unsigned(Byte(wav[at + 1])) << 8;
  };
  EXPECT_EQ(u16(22), 2u);                      // stereo
  EXPECT_EQ(u16(24) | u16(26) << 16, 48000u);  // 48 kHz
  EXPECT_EQ(u16(34), 16u);                     // 16-bit
  const std::size_t frames = (wav.size() - 44) / 4;
  EXPECT_NEAR(double(frames) / 48000, 3.1 + 1.071 + 0.11 + 0.01,
              0.12);  // the run, and the ramp after it
  std::size_t sounding = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    ASSERT_EQ(u16(44 + 4 * f), 0u) << "the left ear is silent, frame " << f;
    sounding += u16(44 + 4 * f + 2) != 0;
  }
  // 8 and 16 Hz are silent steps; the stop's ramp sounds after the run.
  EXPECT_NEAR(double(sounding) / 48000, 1.0 - 0.040 + host::kStartStopRampMs / 1000, 0.01);
}

TEST(CommandLine, ExitCodeIsTheProgramsOwn) {
  const TempFolder folder;
  EXPECT_EQ(RunTonalux({"--headless", "--keys", "1@2000 ctrl-break@2500"}, folder).exit_code, 255);
  EXPECT_EQ(RunTonalux({"--headless", "--mono", "--keys", "esc@2000"}, folder).exit_code, 0);
}

// The words a user reads on where the rising sweep is first heard and how
// fast it climbs, against the tones a run plays: every place says the same.
TEST(CommandLine, TheDocumentsSayWhereTheRisingSweepIsHeardAndHowFastItClimbs) {
  const TempFolder folder;
  // To past 17000 Hz: 1750 steps of 20 ms to 14000 Hz, then steps of 100 ms.
  ASSERT_EQ(
      RunTonalux({"--headless", "--keys", "1@2000 x@80000 y@81000", "--tones", "t.csv"}, folder)
          .exit_code,
      0);
  // The log has a row where the timer's divisor changes: at_ms, divisor, hz.
  struct Row {
    double at_ms;
    int divisor;
    double hz;
  };
  std::vector<Row> rows;
  const std::string log = Slurp(folder.File("t.csv"));
  for (std::size_t at = log.find('\n') + 1; at < log.size(); at = log.find('\n', at) + 1) {
    const std::string row = log.substr(at, log.find('\n', at) - at);
    const std::size_t first = row.find(','), second = row.rfind(',');
    const int divisor = std::stoi(row.substr(first + 1, second - first - 1));
    if (divisor == 0) continue;  // silence
    rows.push_back({std::stod(row.substr(0, first)), divisor, std::stod(row.substr(second + 1))});
  }
  ASSERT_FALSE(rows.empty());
  EXPECT_NEAR(rows.front().hz, 24, 0.01);  // first heard at 24 Hz
  // Hz a second between the first rows at or past two tones. A row's divisor
  // d comes in with the first step above 1193182 / (d + 1) Hz, which tells
  // the sweep's own frequency then to within its 8 Hz step.
  const auto climb = [&](double from_hz, double to_hz) {
    const auto swept = [&](double hz) {
      const Row& r =
          *std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.hz >= hz; });
      return std::pair{r.at_ms, 1193182.0 / (r.divisor + 1)};
    };
    const auto [from_ms, from] = swept(from_hz);
    const auto [to_ms, to] = swept(to_hz);
    return (to - from) / (to_ms - from_ms) * 1000;
  };
  ASSERT_GE(rows.back().hz, 17000);
  EXPECT_NEAR(climb(1000, 3000), 400, 2);
  EXPECT_NEAR(climb(14500, 17000), 80, 1);
  // Each place a user reads, its white space and the manual's ties as blanks.
  const auto words = [](std::string text) {
    for (std::size_t at = text.find("\\~"); at != std::string::npos; at = text.find("\\~", at)) {
      text.replace(at, 2, " ");
    }
    std::string plain;
    for (const char c : text) {
      const char blank = c == '\n' || c == '\t' ? ' ' : c;
      if (blank != ' ' || plain.empty() || plain.back() != ' ') plain += blank;
    }
    return plain;
  };
  const std::string source = TONALUX_SOURCE_DIR;
  const struct {
    std::string place, text;
  } places[] = {
      {"README.md", Slurp(source + "/README.md")},
      {"the manual", Slurp(source + "/doc/tonalux.1")},
      {"the package", Slurp(source + "/cmake/packaging.cmake")},
      {"--help", RunTonalux({"--help"}, folder).out},
  };
  for (const auto& p : places) {
    EXPECT_NE(words(p.text).find("first heard at 24 Hz"), std::string::npos) << p.place;
  }
  const std::string readme = words(places[0].text);
  for (const char* says : {"Beginning Test at 1 Hz", "the original program's own text",
                           "400 Hz a second up to 14000 Hz and 80 Hz a second above",
                           "about 4 Hz in your favour below 14 kHz and about 0.8 Hz above"}) {
    EXPECT_NE(readme.find(says), std::string::npos) << says;
  }
  EXPECT_NE(words(places[1].text).find("the original program's own text"), std::string::npos);
}

}  // namespace
