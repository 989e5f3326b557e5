// tonalux --history: the records of earlier runs read back, merged from
// several files, shown as a table, a summary and a chart, and as a picture.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/host/history/history_summary.h"
#include "platform/host/history/kept_runs.h"
#include "tests/png_decode.h"
#include "tests/pty_terminal.h"
#include "tests/run_tonalux.h"

namespace {

using nlohmann::json;
using testing_cli::RunTonalux;
using testing_cli::Slurp;
using testing_cli::TempFolder;

constexpr int kUsage = 2;
constexpr int kWriteFailed = 5;

std::string Record(std::string_view time, std::string_view ear, std::string_view direction, int hz,
                   std::string_view host = "terminal", std::string_view audio = "sound_card",
                   std::string_view verdict = "Your hearing is normal.  If you are an adult.") {
  return json{{"time", time},    {"outcome", "sweep"},   {"exit_code", 0}, {"direction", direction},
              {"result_hz", hz}, {"verdict", {verdict}}, {"ear", ear},     {"schema", 1},
              {"host", host},    {"version", "1.0.0"},   {"audio", audio}}
             .dump() +
         "\n";
}

// Two files, as a phone's export and a desktop's file: both ears, both
// sweeps, a silent run, a headless one and a line cut short.
struct Fixture {
  TempFolder folder;
  std::string desktop = folder.Write(
      "desktop.jsonl",
      Record("2026-01-05T10:00:00Z", "left", "rising", 15200) +
          Record("2026-01-05T10:05:00Z", "right", "rising", 14800) +
          Record("2026-03-01T09:00:00Z", "left", "falling", 31) +
          "{\"time\":\"2026-04-01T09:00:00Z\",\"outcome\":\"swe\n" +
          Record("2026-06-10T18:00:00Z", "left", "rising", 14900) +
          Record("2026-06-10T18:04:00Z", "right", "rising", 14300, "terminal", "none") +
          Record("2026-06-11T18:04:00Z", "both", "rising", 9000, "headless", "none"));
  std::string phone = folder.Write(
      "phone.jsonl", Record("2026-09-20T08:00:00Z", "left", "rising", 14700, "page") +
                         Record("2026-09-20T08:03:00Z", "right", "rising", 13900, "page") +
                         Record("2026-09-21T08:00:00Z", "right", "falling", 25, "page") +
                         Record("2026-12-20T08:00:00Z", "left", "rising", 14600, "window") +
                         Record("2026-12-20T08:03:00Z", "right", "rising", 13700, "window"));
};

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

std::size_t Columns(std::string_view text) {
  std::size_t columns = 0;
  for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return columns;
}

TEST(History, TableSummaryAndChartOfTwoFilesMerged) {
  Fixture f;
  const auto run = RunTonalux({"--history", f.phone, f.desktop}, f.folder);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The line cut short is named with its line, and the rest shown.
  EXPECT_EQ(run.err, "tonalux: '" + f.desktop + "':4: not JSON (damaged or cut short), skipped\n");
  const std::vector<std::string> lines = LinesOf(run.out);
  for (const std::string& line : lines) EXPECT_LE(Columns(line), 80u) << line;
  // The runs by time across both files; the silent and headless ones left out.
  const std::vector<std::string> table(lines.begin(), lines.begin() + 9);
  const std::vector<std::string> expected_table = {
      "Date              Host      Ear    Sweep        Hz  Verdict",
      "2026-01-05 10:00  terminal  left   rising   15200  Your hearing is normal.",
      "2026-01-05 10:05  terminal  right  rising   14800  Your hearing is normal.",
      "2026-03-01 09:00  terminal  left   falling     31  Your hearing is normal.",
      "2026-06-10 18:00  terminal  left   rising   14900  Your hearing is normal.",
      "2026-09-20 08:00  page      left   rising   14700  Your hearing is normal.",
      "2026-09-20 08:03  page      right  rising   13900  Your hearing is normal.",
      "2026-09-21 08:00  page      right  falling     25  Your hearing is normal.",
      "2026-12-20 08:00  window    left   rising   14600  Your hearing is normal.",
  };
  EXPECT_EQ(table, expected_table) << run.out;
  const std::vector<std::string> summary = {
      "Ear    Sweep    Runs  Latest    Median of 5  Change in a year",
      "left   rising      4  14600 Hz  14800 Hz     -600 Hz since 2026-01-05",
      "right  rising      3  13700 Hz  13900 Hz     -1100 Hz since 2026-01-05",
      "left   falling     1     31 Hz     31 Hz     -",
      "right  falling     1     25 Hz     25 Hz     -",
  };
  const auto at = std::find(lines.begin(), lines.end(), summary.front());
  ASSERT_NE(at, lines.end()) << run.out;
  EXPECT_EQ(std::vector<std::string>(at, at + 5), summary) << run.out;
  // A chart per sweep, a line per ear labelled with its latest result, dated.
  EXPECT_NE(run.out.find("Rising sweep: the highest tone heard, 13700 to 15200 Hz\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("Falling sweep: the lowest tone heard, 25 to 31 Hz\n"), std::string::npos);
  std::size_t ear_lines = 0;
  for (const std::string& line : lines) {
    if (line.rfind("left   |", 0) == 0 || line.rfind("right  |", 0) == 0) {
      ++ear_lines;
      EXPECT_NE(line.find(" Hz"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(ear_lines, 4u) << run.out;
  EXPECT_NE(run.out.find("        2026-01-05"), std::string::npos);
  EXPECT_NE(run.out.find("2026-12-20\n"), std::string::npos);
  // The rising chart's first dot is its highest, top left; braille, not text.
  EXPECT_NE(run.out.find("left   |\u2809"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("(2 silent or headless runs left out: --all shows them)"),
            std::string::npos);

  const auto all = RunTonalux({"--history", "--all", f.desktop, f.phone}, f.folder);
  ASSERT_EQ(all.exit_code, 0) << all.err;
  EXPECT_NE(all.out.find("2026-06-11 18:04  headless  both   rising    9000  "), std::string::npos)
      << all.out;
  EXPECT_NE(all.out.find("2026-06-10 18:04  terminal  right  rising   14300  "), std::string::npos);
  EXPECT_EQ(all.out.find("left out"), std::string::npos);
}

TEST(History, BadFilesAndLines) {
  TempFolder folder;
  const auto missing = RunTonalux({"--history", "none.jsonl"}, folder);
  EXPECT_EQ(missing.exit_code, kUsage);
  EXPECT_EQ(missing.err, "tonalux: cannot read 'none.jsonl': No such file or directory\n");
  EXPECT_EQ(missing.out, "");
  const auto folder_given = RunTonalux({"--history", "."}, folder);
  EXPECT_EQ(folder_given.exit_code, kUsage);
  EXPECT_EQ(folder_given.err, "tonalux: cannot read '.': Is a directory\n");

  struct Case {
    std::string line;
    std::string says;  // on standard error, "" when it is read
  };
  const std::string ok = Record("2026-02-01T00:00:00Z", "left", "rising", 12000);
  const Case cases[] = {
      {"\xff\xfe{}\n", ":1: not UTF-8, skipped"},
      {"[1,2]\n", ":1: not a record, skipped"},
      {"{\"time\":\"yesterday\"}\n", ":1: no time of the run, skipped"},
      {"{\"time\":\"2026-02-30T00:00:00Z\"}\n", ":1: no time of the run, skipped"},
      {std::string(70'000, ' ') + "\n", ":1: longer than 64 KiB, skipped"},
      {"{\"time\":\"2026-02-01T00:00:00Z\",\"schema\":0}\n", ":1: not a schema this reads"},
  };
  for (const Case& c : cases) {
    const std::string file = folder.Write("r.jsonl", c.line + ok);
    const auto run = RunTonalux({"--history", file}, folder);
    EXPECT_EQ(run.exit_code, 0) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.out.find("12000 Hz"), std::string::npos) << c.says << run.out;
  }
  std::string later = Record("2026-01-01T00:00:00Z", "right", "rising", 11000);
  later.replace(later.find("\"schema\":1"), 10, "\"schema\":2,\"new\":{\"a\":1}");
  const auto run = RunTonalux({"--history", folder.Write("later.jsonl", later + ok)}, folder);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("right  rising   11000  "), std::string::npos) << run.out;
  EXPECT_EQ(run.err,
            "tonalux: 1 record of a later schema, shown as far as this version reads them\n");
}

// A file that never ends is read as far as a record file goes, no further.
TEST(History, AnEndlessFileIsReadSoFar) {
  TempFolder folder;
  const auto run = RunTonalux({"--history", "/dev/zero"}, folder);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err,
            "tonalux: '/dev/zero': read up to line 1, the rest left (a record file is smaller)\n");
  EXPECT_EQ(run.out, "No test results to show\n");
}

TEST(History, ARecordsTextIsNeverEchoedRaw) {
  TempFolder folder;
  const std::string file =
      folder.Write("r.jsonl", Record("2026-01-01T00:00:00Z", "left", "rising", 11000, "\x1b]0;x\a",
                                     "sound_card", "\x1b[2J\u202e evil"));
  const auto run = RunTonalux({"--history", file}, folder);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\u202e"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\\e[2J\\xE2\\x80\\xAE evil"), std::string::npos) << run.out;
}

TEST(History, TheDefaultFileAndWhereThereIsNone) {
  TempFolder folder;
  const char* state = std::getenv("XDG_STATE_HOME");
  ASSERT_NE(state, nullptr);
  const auto none = RunTonalux({"--history"}, folder);
  EXPECT_EQ(none.exit_code, kUsage);
  EXPECT_EQ(none.err.rfind("tonalux: no records yet: '", 0), 0u) << none.err;
  EXPECT_NE(none.err.find("' is not there\n"), std::string::npos) << none.err;
  std::filesystem::create_directories(std::string(state) + "/tonalux");
  {
    std::ofstream(std::string(state) + "/tonalux/results.jsonl")
        << Record("2026-01-01T00:00:00Z", "left", "rising", 11000);
  }
  const auto kept = RunTonalux({"--history"}, folder);
  EXPECT_EQ(kept.exit_code, 0) << kept.err;
  EXPECT_NE(kept.out.find("left   rising   11000  "), std::string::npos) << kept.out;
  std::filesystem::remove_all(std::string(state) + "/tonalux");
}

TEST(History, OptionsOnlyWithIt) {
  TempFolder folder;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--plot", "x.png"},
                                               {"--all"},
                                               {"--history", "x", "--headless"},
                                               {"--history", "--wav", "x.wav"}}) {
    const auto run = RunTonalux(args, folder);
    EXPECT_EQ(run.exit_code, kUsage) << args.front();
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_TRUE(folder.Names().empty());
}

// The pixels of one colour in the picture.
std::size_t PixelsOf(const testing_png::Decoded& png, std::uint8_t r, std::uint8_t g,
                     std::uint8_t b, std::uint32_t from_y, std::uint32_t to_y) {
  std::size_t count = 0;
  for (std::uint32_t y = from_y; y < to_y; ++y) {
    for (std::uint32_t x = 0; x < png.width; ++x) {
      const std::uint8_t* p = &png.rgba[(y * png.width + x) * 4];
      count += p[0] == r && p[1] == g && p[2] == b;
    }
  }
  return count;
}

TEST(History, ThePlotReadBack) {
  Fixture f;
  const auto run = RunTonalux({"--history", f.desktop, f.phone, "--plot", "history.png"}, f.folder);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto png = testing_png::DecodePng(Slurp(f.folder.File("history.png")));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 720u);
  EXPECT_EQ(png->height, 400u);
  // The rising sweep above, the falling below, each ear in its colour in both;
  // the legend on the first row has each colour too.
  constexpr std::uint32_t kLegend = 16, kPanelsMeet = 200;
  for (const auto& [r, g, b] :
       {std::array<std::uint8_t, 3>{0x55, 0xFF, 0xFF}, {0xFF, 0x55, 0x55}}) {
    EXPECT_GT(PixelsOf(*png, r, g, b, 0, kLegend), 40u);
    EXPECT_GT(PixelsOf(*png, r, g, b, kLegend, kPanelsMeet), 200u);
    EXPECT_GT(PixelsOf(*png, r, g, b, kPanelsMeet, 400), 40u);
  }
  // No run of both ears heard through a sound card: its colour is the legend's only.
  EXPECT_EQ(PixelsOf(*png, 0x55, 0xFF, 0x55, kLegend, 400), 0u);

  // Whole or not at all: a picture that cannot be written leaves nothing.
  const auto full = RunTonalux({"--history", f.desktop, "--plot", "/dev/full"}, f.folder);
  EXPECT_EQ(full.exit_code, kWriteFailed);
  EXPECT_NE(full.err.find("--plot"), std::string::npos) << full.err;
}

// The picture never lands on what the history reads, nor in the table's
// stream, nor on a terminal: refused before a line is read, the files as
// they were.
TEST(History, ThePlotGoesOnlyWhereAPictureMay) {
  Fixture f;
  const std::string before = Slurp(f.desktop);
  std::filesystem::create_symlink(f.desktop, f.folder.File("link.png"));
  std::filesystem::create_hard_link(f.desktop, f.folder.File("hard.png"));
  struct Case {
    std::string plot;
    int exit_code;
    std::string says;
  };
  const Case cases[] = {
      {"desktop.jsonl", kUsage, "--plot would overwrite the --history file 'desktop.jsonl'"},
      {f.folder.File("link.png"), kUsage,
       "--plot would overwrite the --history file 'desktop.jsonl'"},
      {"hard.png", kUsage, "--plot would overwrite the --history file 'desktop.jsonl'"},
      {"-", kUsage, "--plot and the history's table both go to standard output"},
      {"/dev/stdout", kUsage, "--plot and the history's table both go to standard output"},
      {"history.jpg", kUsage, "--plot 'history.jpg' does not end in .png: the picture is a PNG"},
      {"nowhere/history.png", kUsage,
       "cannot write --plot 'nowhere/history.png': No such file or directory"},
  };
  for (const Case& c : cases) {
    const auto run =
        RunTonalux({"--history", "desktop.jsonl", "phone.jsonl", "--plot", c.plot}, f.folder);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.plot;
    // One line, the refusal's: the damaged line 4 was never read.
    EXPECT_EQ(run.err, "tonalux: " + c.says + "\n") << c.plot;
    EXPECT_EQ(run.out, "") << c.plot;
    EXPECT_EQ(Slurp(f.desktop), before) << c.plot;
  }
  EXPECT_FALSE(std::filesystem::exists(f.folder.File("history.jpg")));
  EXPECT_FALSE(std::filesystem::exists(f.folder.File("nowhere")));
  // The default file, found by its identity whatever the name given.
  const char* state = std::getenv("XDG_STATE_HOME");
  ASSERT_NE(state, nullptr);
  const std::string kept = std::string(state) + "/tonalux/results.jsonl";
  std::filesystem::create_directories(std::string(state) + "/tonalux");
  std::filesystem::copy_file(f.desktop, kept);
  std::filesystem::create_symlink(kept, f.folder.File("kept.png"));
  const auto own = RunTonalux({"--history", "--plot", "kept.png"}, f.folder);
  EXPECT_EQ(own.exit_code, kUsage);
  EXPECT_EQ(own.err.rfind("tonalux: --plot would overwrite the --history file '", 0), 0u)
      << own.err;
  EXPECT_NE(own.err.find("results.jsonl'\n"), std::string::npos) << own.err;
  EXPECT_EQ(Slurp(kept), before);
  std::filesystem::remove_all(std::string(state) + "/tonalux");
  // A device is no name to keep a PNG under: the null device takes it.
  const auto null = RunTonalux({"--history", f.desktop, "--plot", "/dev/null"}, f.folder);
  EXPECT_EQ(null.exit_code, 0) << null.err;
}

TEST(History, ThePlotIsNoTerminalsInput) {
  Fixture f;
  for (const auto& [plot, says] :
       {std::pair<std::string, std::string>{"-", "both go to standard output"},
        {"/dev/tty", "--plot '/dev/tty' is a terminal: send it to a file"}}) {
    testing_pty::PtyTerminal t(80, 25);
    t.Start({"--history", f.desktop, "--plot", plot});
    const std::optional<int> status = t.WaitExit();
    ASSERT_TRUE(status && WIFEXITED(*status)) << plot;
    EXPECT_EQ(WEXITSTATUS(*status), kUsage) << plot;
    EXPECT_NE(t.Output().find(says), std::string::npos) << plot << t.Output();
    EXPECT_EQ(t.Output().find("PNG"), std::string::npos) << plot;
  }
}

TEST(HistorySeries, MedianOfTheLastFiveAndTheChangeInAYear) {
  struct Case {
    std::vector<std::pair<std::string, int>> runs;
    int latest, median;
    std::optional<int> change;
  };
  const Case cases[] = {
      {{{"2026-01-01T00:00:00Z", 100}}, 100, 100, std::nullopt},
      {{{"2026-01-01T00:00:00Z", 100}, {"2026-02-01T00:00:00Z", 103}}, 103, 102, 3},
      // Only the last five count; the change is from the first within a year.
      {{{"2024-01-01T00:00:00Z", 900},
        {"2025-06-01T00:00:00Z", 500},
        {"2025-07-01T00:00:00Z", 10},
        {"2025-08-01T00:00:00Z", 20},
        {"2025-09-01T00:00:00Z", 30},
        {"2025-10-01T00:00:00Z", 40},
        {"2026-01-01T00:00:00Z", 50}},
       50,
       30,
       -450},
  };
  for (const Case& c : cases) {
    std::vector<host::KeptRun> runs;
    for (const auto& [time, hz] : c.runs) {
      auto run = host::ReadKeptLine(Record(time, "right", "rising", hz));
      ASSERT_TRUE(std::holds_alternative<host::KeptRun>(run));
      runs.push_back(std::get<host::KeptRun>(run));
    }
    const auto series = host::SeriesOf(runs);
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0].latest_hz, c.latest);
    EXPECT_EQ(series[0].median_hz, c.median);
    EXPECT_EQ(series[0].change_hz, c.change) << c.runs.size();
  }
}

}  // namespace
