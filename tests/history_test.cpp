// tonalux --history: the records of earlier runs read back, merged from
// several files, shown as a table, a summary and a chart, and as a picture.
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <wchar.h>

#include <array>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/hearing_test.h"
#include "platform/host/core/check_up_record.h"
#include "platform/host/core/exit_codes.h"
#include "platform/host/headless/headless_check_up.h"
#include "platform/host/history/history_check_ups.h"
#include "platform/host/history/history_csv.h"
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

constexpr int kUsage = host::kExitUsage;
constexpr int kWriteFailed = host::kExitWriteFailed;

// The defaults describe a run that is shown without --all; a test names host or audio to make one
// that is left out. The default verdict has a second sentence, which the table is expected to
// drop.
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
  // Must stay the first member: members are initialised in the order they are declared, and both
  // strings below are made by folder.Write.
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
  // When the text lacks a last newline, end is npos, and substr clips the count npos - at to the
  // rest of the text. A final newline adds no empty line.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

std::size_t Columns(std::string_view text) {
  std::size_t columns = 0;
  // Counts characters, not bytes: UTF-8 continuation bytes have the top bits 10 and are skipped. A
  // braille character of three bytes is one column.
  for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return columns;
}

// The user's time zone for the runs of a test, as TZ gives it.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    if (const char* was = std::getenv("TZ")) before_ = was;
    setenv("TZ", tz, 1);
  }
  ~TimeZone() {
    if (before_) {
      setenv("TZ", before_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<std::string> before_;
};

TEST(History, TableSummaryAndChartOfTwoFilesMerged) {
  const TimeZone utc("UTC0");
  Fixture f;
  const auto run = RunTonalux({"--history", f.phone, f.desktop}, f.folder);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The line cut short is named with its line, and the rest shown.
  EXPECT_EQ(run.err, "tonalux: '" + f.desktop + "':4: not JSON (damaged or cut short), skipped\n");
  const std::vector<std::string> lines = LinesOf(run.out);
  for (const std::string& line : lines) EXPECT_LE(Columns(line), 80u) << line;
  // The runs by time across both files, each verdict whole below it; the
  // silent and headless ones left out; the page's runs a setup of their own.
  const std::vector<std::string> table(lines.begin(), lines.begin() + 7);
  const std::vector<std::string> expected_table = {
      "Date                     Ear    Sweep       Hz  Level Tone    Setup (*: new)",
      "2026-01-05 10:00 +00:00  left   rising    15200      - -       native",
      "    Your hearing is normal. If you are an adult.",
      "2026-01-05 10:05 +00:00  right  rising    14800      - -       native",
      "    Your hearing is normal. If you are an adult.",
      "2026-03-01 09:00 +00:00  left   falling      31      - -       native",
      "    Your hearing is normal. If you are an adult.",
  };
  EXPECT_EQ(table, expected_table) << run.out;
  EXPECT_NE(run.out.find("2026-09-20 08:00 +00:00  left   rising    14700      - -       *page\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(
      run.out.find("2026-12-20 08:00 +00:00  left   rising    14600      - -       *native\n"),
      std::string::npos)
      << run.out;
  const std::vector<std::string> summary = {
      "Setup 1, native: level ?, tone ?; its output not told",
      "Ear    Sweep       Runs  Latest    Median of 5  Spread",
      "left   rising         3  14600 Hz  14900 Hz     300 Hz",
      "       A change needs a run beyond the first 3 (higher is better).",
      "right  rising         2  13700 Hz  14250 Hz     -",
      "       The spread needs 3 runs that count (higher is better).",
      "left   falling        1     31 Hz     31 Hz     -",
      "       The spread needs 3 runs that count (lower is better).",
      "",
      "Setup 2, page: level ?, tone ?; the page, its output not told",
  };
  const auto at = std::find(lines.begin(), lines.end(), summary.front());
  ASSERT_NE(at, lines.end()) << run.out;
  EXPECT_EQ(std::vector<std::string>(at, at + 10), summary) << run.out;
  // A chart per sweep, a line per ear and setup labelled with its latest
  // result, over one axis of time.
  EXPECT_NE(run.out.find("Rising sweep: the highest tone heard, 13700 to 15200 Hz\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("Falling sweep: the lowest tone heard, 25 to 31 Hz\n"), std::string::npos);
  std::size_t ear_lines = 0;
  for (const std::string& line : lines) {
    if (line.rfind("left ", 0) == 0 || line.rfind("right ", 0) == 0) {
      if (line.find('|') == std::string::npos) continue;
      ++ear_lines;
      EXPECT_NE(line.find(" Hz"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(ear_lines, 6u) << run.out;
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "         2026-01-05                                        2026-12-20"),
            2)
      << run.out;
  // The rising chart's first dot is its highest, top left; braille, not text.
  EXPECT_NE(run.out.find("left 1  |\u2809"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("(2 silent or headless runs left out: --all shows them)"),
            std::string::npos);

  const auto all = RunTonalux({"--history", "--all", f.desktop, f.phone}, f.folder);
  ASSERT_EQ(all.exit_code, 0) << all.err;
  EXPECT_NE(all.out.find("2026-06-11 18:04 +00:00  both   rising     9000  "), std::string::npos)
      << all.out;
  EXPECT_NE(all.out.find("2026-06-10 18:04 +00:00  right  rising    14300  "), std::string::npos);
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
  later.replace(later.find("\"schema\":1"), 10, "\"schema\":99,\"new\":{\"a\":1}");
  const auto run = RunTonalux({"--history", folder.Write("later.jsonl", later + ok)}, folder);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("right  rising    11000  "), std::string::npos) << run.out;
  EXPECT_EQ(run.err,
            "tonalux: 1 record of a later schema, shown as far as this version reads them\n");
}

// A file that never ends is read as far as a record file goes, no further.
TEST(History, AnEndlessFileIsReadSoFar) {
  TempFolder folder;
  const auto run = RunTonalux({"--history", "/dev/zero"}, folder);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err,
            "tonalux: '/dev/zero': read up to line 1, the rest left: the history reads 100000 "
            "records and 64 MiB of all its files, the newest of each\n");
  EXPECT_EQ(run.out, "No test results to show\n");
  // The help states the bounds the reader keeps, whatever they are.
  const std::string reads = "the history reads ";
  const std::size_t from = run.err.find(reads) + reads.size();
  const std::string bounds = run.err.substr(from, run.err.find(" of all") - from);
  const auto help = RunTonalux({"--help"}, folder);
  std::string words = help.out;
  std::replace(words.begin(), words.end(), '\n', ' ');
  words.erase(
      std::unique(words.begin(), words.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
      words.end());
  EXPECT_NE(words.find("the newest " + bounds + " of all the files at most"), std::string::npos)
      << bounds << "\n"
      << help.out;
}

// The first damaged lines are named, the rest counted: a stray file of noise
// gives a few lines of words, not one a line.
TEST(History, TheFirstFiveDamagedLinesNamedThenCounted) {
  TempFolder folder;
  std::string text;
  for (int i = 0; i < 12; ++i) text += "noise\n";
  const std::string file =
      folder.Write("noise.jsonl", text + Record("2026-02-01T00:00:00Z", "left", "rising", 12000));
  const auto run = RunTonalux({"--history", "noise.jsonl", file}, folder);
  EXPECT_EQ(run.exit_code, 0);
  std::string expected;
  for (int line = 1; line <= 5; ++line) {
    expected += "tonalux: 'noise.jsonl':" + std::to_string(line) +
                ": not JSON (damaged or cut short), skipped\n";
  }
  // The same file twice: its twelve lines twice, five named; its record once.
  expected += "tonalux: and 19 more damaged lines, skipped\n";
  expected += "tonalux: 1 record met again, taken once\n";
  EXPECT_EQ(run.err, expected);
  EXPECT_NE(run.out.find("12000"), std::string::npos) << run.out;
}

std::string NumberedRecords(int from, int to) {
  std::string text;
  for (int n = from; n < to; ++n) {
    char time[32];
    std::snprintf(time, sizeof time, "2026-01-%02dT%02d:%02d:00Z", 1 + n / 1440, n / 60 % 24,
                  n % 60);
    text += Record(time, "left", "rising", 10000 + n);
  }
  return text;
}

// The bounds hold for all the files together, and keep the newest lines of
// each; what they leave out is counted, and the lines keep their numbers.
TEST(HistoryBounds, TheNewestKeptAndTheRestCounted) {
  TempFolder folder;
  const std::string old_file = folder.Write("old.jsonl", NumberedRecords(0, 8));
  const std::string long_file = folder.Write("long.jsonl", NumberedRecords(100, 120) + "oops\n");
  host::KeptRunsReader reader(2, {.bytes = 1 << 20, .lines = 10});
  ASSERT_FALSE(reader.Read(old_file));
  ASSERT_FALSE(reader.Read(long_file));
  std::vector<int> results;
  for (const host::KeptRun& run : reader.Runs()) results.push_back(*run.result_hz);
  // Half the lines each: the newest five of the first, then the ten left
  // less those five, of the second.
  EXPECT_EQ(results, (std::vector<int>{10003, 10004, 10005, 10006, 10007, 10115, 10116, 10117,
                                       10118, 10119}));
  EXPECT_EQ(reader.Runs().back().line, 20u);
  const std::vector<std::string> problems = reader.Problems();
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_NE(problems[0].find(":21: not JSON"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("': its oldest 3 lines left out: the history reads 10 records and "
                             "1 MiB of all its files, the newest of each"),
            std::string::npos)
      << problems[1];
  EXPECT_NE(problems[2].find("': its oldest 15 lines left out"), std::string::npos) << problems[2];

  // By bytes: a plain file is read from where its newest lines begin.
  const std::size_t one = Record("2026-01-01T00:00:00Z", "left", "rising", 10000).size();
  host::KeptRunsReader bytes(1, {.bytes = 3 * one + 5, .lines = 1000});
  ASSERT_FALSE(bytes.Read(old_file));
  ASSERT_EQ(bytes.Runs().size(), 3u);
  EXPECT_EQ(*bytes.Runs().front().result_hz, 10005);
  EXPECT_EQ(bytes.Runs().front().line, 6u);
  ASSERT_EQ(bytes.Problems().size(), 1u);
  EXPECT_NE(bytes.Problems()[0].find("its oldest 5 lines left out"), std::string::npos)
      << bytes.Problems()[0];
}

// A FIFO is read as it comes; one that no one writes is given up at the
// deadline (here none, so that the test never waits).
TEST(HistoryBounds, AFifoIsReadWholeOrGivenUp) {
  TempFolder folder;
  const std::string fifo = folder.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  host::KeptRunsReader none(1, {.slow_file_wait = std::chrono::milliseconds(0)});
  const auto gave_up = none.Read(fifo);
  ASSERT_TRUE(gave_up);
  EXPECT_EQ(gave_up->message, "cannot read '" + fifo + "': it did not end within 0 s");
  const std::string text = NumberedRecords(0, 3);
  std::thread writer([&] { std::ofstream(fifo) << text; });
  host::KeptRunsReader reader(1);
  const auto read = reader.Read(fifo);
  writer.join();
  EXPECT_FALSE(read) << read->message;
  EXPECT_EQ(reader.Runs().size(), 3u);
}

TEST(History, ARecordsTextIsNeverEchoedRaw) {
  TempFolder folder;
  // The host and the verdict hold terminal escape sequences and a right-to-left override. They are
  // whole again once the JSON is decoded, so they have to be made visible when printed: Esc as \e,
  // the override as its three UTF-8 bytes in hex.
  const std::string file =
      folder.Write("r.jsonl", Record("2026-01-01T00:00:00Z", "left", "rising", 11000, "\x1b]0;x\a",
                                     "sound_card", "\x1b[2J\u202e evil"));
  const auto run = RunTonalux({"--history", file}, folder);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\u202e"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\\e[2J\\xE2\\x80\\xAE evil"), std::string::npos) << run.out;
}

// The columns a terminal gives a text: two for each wide character.
std::size_t TerminalColumns(const std::string& text) {
  std::mbstate_t state{};
  std::size_t columns = 0;
  const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  const locale_t before = uselocale(utf8);
  for (const char* at = text.data(); at < text.data() + text.size();) {
    wchar_t c = 0;
    const std::size_t n = std::mbrtowc(&c, at, std::size_t(text.data() + text.size() - at), &state);
    if (n == 0 || n > 4) break;
    columns += std::size_t(std::max(wcwidth(c), 0));
    at += n;
  }
  uselocale(before);
  freelocale(utf8);
  return columns;
}

TEST(History, TheLayoutAtItsEdges) {
  const TimeZone utc("UTC0");
  TempFolder folder;
  const std::string wide =
      "你的听力很好。你的听力"
      "很好你的听力很好你的听";
  const std::string file = folder.Write(
      "r.jsonl",
      Record("2026-01-01T00:00:00Z", "left", "rising", 1000000, "terminal", "sound_card",
             "You're off the scale.") +
          Record("9999-12-31T23:59:60Z", "right", "rising", 12000, "terminal", "sound_card", wide) +
          Record("2026-01-02T00:00:00Z", "left", "rising", 11000, wide));
  const auto run = RunTonalux({"--history", file}, folder);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (const std::string& line : LinesOf(run.out)) {
    EXPECT_LE(TerminalColumns(line), 80u) << line;
  }
  EXPECT_NE(run.out.find("rising  1000000      - -       native\n    You're off the scale.\n"),
            std::string::npos)
      << run.out;
  // A leap second is the last of its minute, not the next year's first.
  EXPECT_NE(run.out.find("9999-12-31 23:59 +00:00  right"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("10000-"), std::string::npos) << run.out;

  // Nothing to show but runs left out: two sentences, each its own line.
  const auto silent =
      RunTonalux({"--history", folder.Write("s.jsonl", Record("2026-01-01T00:00:00Z", "left",
                                                              "rising", 9000, "headless", "none"))},
                 folder);
  EXPECT_EQ(silent.out,
            "No test results to show\n(1 silent or headless run left out: --all shows them)\n");
}

TEST(History, TheDefaultFileAndWhereThereIsNone) {
  TempFolder folder;
  const char* state = std::getenv("XDG_STATE_HOME");
  ASSERT_NE(state, nullptr);
  std::filesystem::create_directories(std::string(state) + "/tonalux");
  {
    std::ofstream(std::string(state) + "/tonalux/results.jsonl")
        << Record("2026-01-01T00:00:00Z", "left", "rising", 11000);
  }
  const auto kept = RunTonalux({"--history"}, folder);
  EXPECT_EQ(kept.exit_code, 0) << kept.err;
  EXPECT_NE(kept.out.find("left   rising    11000  "), std::string::npos) << kept.out;
  std::filesystem::remove_all(std::string(state) + "/tonalux");
}

TEST(History, OptionsOnlyWithIt) {
  TempFolder folder;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--plot", "x.png"},
                                               {"--all"},
                                               {"--csv"},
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
      // Four bytes a pixel, row by row; the colour must match exactly and the fourth byte is not
      // looked at. Row to_y itself is not counted.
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

std::string UtcText(std::chrono::sys_seconds time) {
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{time - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                int(clock.minutes().count()), int(clock.seconds().count()));
  return text;
}

// One rule for a line, the page's too: the cases are shared with the page's
// tests (history_page_test.py reads the same file).
TEST(HistoryLines, EachLineReadByTheOneRule) {
  const json cases =
      json::parse(Slurp(std::string(TONALUX_SOURCE_DIR) + "/tests/data/kept_line_cases.json"));
  ASSERT_GT(cases.size(), 30u);
  for (const json& c : cases) {
    const std::string name = c["case"];
    const host::ReadLine read = host::ReadKeptLine(c["line"].get<std::string>());
    const json& reads = c["reads"];
    if (reads == "blank") {
      EXPECT_TRUE(std::holds_alternative<host::BlankLine>(read)) << name;
    } else if (reads.is_string()) {
      const auto* why = std::get_if<std::string>(&read);
      ASSERT_NE(why, nullptr) << name;
      EXPECT_EQ(*why, reads.get<std::string>()) << name;
    } else if (reads.contains("complete")) {
      const auto* check_up = std::get_if<host::KeptCheckUp>(&read);
      ASSERT_NE(check_up, nullptr) << name << ": " << std::get<std::string>(read);
      json ears = json::array();
      for (const auto& ear : check_up->ears) {
        ears.push_back({host::NameOf(ear.ear),
                        ear.median_hz ? json(host::WholeHz(*ear.median_hz)) : json(nullptr),
                        ear.grade});
      }
      const json got{
          {"check_up", check_up->id},
          {"complete", check_up->complete},
          {"channels", check_up->channels},
          {"headphones", check_up->headphones},
          {"reaction_ms", check_up->reaction_ms ? json(*check_up->reaction_ms) : json(nullptr)},
          {"ears", ears}};
      EXPECT_EQ(got, reads) << name;
    } else {
      const auto* run = std::get_if<host::KeptRun>(&read);
      ASSERT_NE(run, nullptr) << name << ": " << std::get<std::string>(read);
      json got{{"time", UtcText(run->time)},
               {"ear", host::NameOf(run->ear)},
               {"direction", nullptr},
               {"result_hz", nullptr},
               {"counted", host::Counts(*run)}};
      if (run->direction) got["direction"] = host::NameOf(*run->direction);
      if (run->result_hz) got["result_hz"] = *run->result_hz;
      if (reads.contains("check_up")) got["check_up"] = run->check_up;
      EXPECT_EQ(got, reads) << name;
    }
  }
  // Bytes that are no UTF-8 cannot be in the shared file's JSON text.
  EXPECT_EQ(std::get<std::string>(host::ReadKeptLine("\xff\xfe{}")), "not UTF-8");
  EXPECT_EQ(std::get<std::string>(host::ReadKeptLine(std::string(70'000, 'x'))),
            "longer than 64 KiB");
}

TEST(HistorySeries, MedianSpreadAndChange) {
  struct Case {
    std::vector<int> runs;
    std::optional<int> median, spread, change;
    bool real;
  };
  const Case cases[] = {
      {{100}, 100, std::nullopt, std::nullopt, false},
      {{100, 103}, 102, std::nullopt, std::nullopt, false},
      // Three runs on one grid step agree exactly: the spread is never less than 25 Hz.
      {{14800, 14800, 14808}, 14800, 25, std::nullopt, false},
      // Only the last five make the median; the spread is each three's about its own.
      {{14800, 14808, 14792, 14200, 14210, 14190}, 14210, 25, -600, true},
      {{14800, 14900, 14700, 14750, 14650, 14850}, 14750, 100, -50, false},
      // A change of a step or two is within the spread.
      {{14800, 14808, 14792, 14816}, 14804, 25, 8, false},
  };
  for (const Case& c : cases) {
    std::vector<host::KeptRun> runs;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      const std::string time = "2026-01-0" + std::to_string(i + 1) + "T00:00:00Z";
      auto run = host::ReadKeptLine(Record(time, "right", "rising", c.runs[i]));
      ASSERT_TRUE(std::holds_alternative<host::KeptRun>(run));
      runs.push_back(std::get<host::KeptRun>(run));
    }
    const host::History history = host::HistoryOf(runs);
    ASSERT_EQ(history.series.size(), 1u);
    const host::Series& s = history.series[0];
    EXPECT_EQ(s.latest_hz, c.runs.back());
    EXPECT_EQ(s.median_hz, c.median) << c.runs.size();
    EXPECT_EQ(s.spread_hz, c.spread) << c.runs.size();
    EXPECT_EQ(s.change_hz, c.change) << c.runs.size();
    EXPECT_EQ(s.change_is_real, c.real) << c.runs.size();
  }
}

// A record of schema 2, as a native host writes it, with the output's setup.
struct Played {
  std::string time = "";
  std::string ear = "left";
  int hz = 14800;
  std::string device = "Built-in Audio";
  std::string bus = "pci";
  std::string form_factor = "speaker";
  std::optional<std::string> codec = std::nullopt;
  double sink_volume = 40;
  std::optional<std::string> name = std::nullopt;
  double level = 20;
  std::string tone = "speaker";
  std::string stopped_by = "key";
  int dropouts = 0;
  bool beyond = false;
  std::string verdict = "Your hearing is normal.";
  std::optional<std::string> check_up = std::nullopt;
};

std::string Schema2(const Played& p) {
  json output = {{"rate_hz", 48000},
                 {"top_hz", 24000},
                 {"beyond_output", p.beyond},
                 {"latency_ms", 9.5},
                 {"merged_events", 0},
                 {"dropouts", p.dropouts},
                 {"device", p.device},
                 {"driver", "pulseaudio"},
                 {"bus", p.bus},
                 {"form_factor", p.form_factor},
                 {"profile", p.codec ? json("a2dp_sink") : json(nullptr)},
                 {"codec", p.codec ? json(*p.codec) : json(nullptr)},
                 {"volume_percent", {{"sink", p.sink_volume}, {"stream", 100}}},
                 {"muted", {{"sink", false}, {"stream", false}}}};
  return json{{"kind", "run"},
              {"time", p.time},
              {"outcome", "sweep"},
              {"exit_code", 0},
              {"direction", "rising"},
              {"result_hz", p.hz},
              {"verdict", {p.verdict}},
              {"stopped_by", p.stopped_by},
              {"output", output},
              {"ear", p.ear},
              {"tone", p.tone},
              {"level", {{"percent", p.level}, {"dbfs", -12.0}}},
              {"schema", 2},
              {"host", "terminal"},
              {"version", "1.1.0"},
              {"audio", "sound_card"},
              {"setup", p.name ? json(*p.name) : json(nullptr)},
              {"check_up", p.check_up ? json(*p.check_up) : json(nullptr)}}
             .dump() +
         "\n";
}

// A run on headphones named "Phones", as the check-ups' fixtures and others play.
Played Phones(std::string time, std::string ear, int hz,
              std::optional<std::string> check_up = std::nullopt) {
  return {.time = std::move(time),
          .ear = std::move(ear),
          .hz = hz,
          .device = "WH-1000XM4",
          .bus = "bluetooth",
          .form_factor = "headphones",
          .codec = "sbc",
          .sink_volume = 60,
          .name = "Phones",
          .check_up = std::move(check_up)};
}

// Three setups: schema 1's runs (nothing told of the output), the speakers at
// 40 % (41 % once: within two points), and headphones named "Phones"; a run
// that played to the end, one that dropped out, and a desktop's export
// beside the desktop's file, so most records are met twice.
struct ThreeSetups {
  TempFolder folder;
  std::string schema1 = Record("2026-01-05T10:00:00Z", "left", "rising", 15200) +
                        Record("2026-01-05T10:05:00Z", "right", "rising", 14800);
  std::string speakers = Schema2({.time = "2026-02-01T18:00:00Z", .hz = 14800}) +
                         Schema2({.time = "2026-02-02T18:00:00Z", .hz = 14808, .sink_volume = 41}) +
                         Schema2({.time = "2026-02-03T18:00:00Z", .hz = 14792}) +
                         Schema2({.time = "2026-02-04T18:00:00Z",
                                  .hz = 24000,
                                  .stopped_by = "end",
                                  .beyond = true,
                                  .verdict = "Your hearing is superb.  You might be a bat."}) +
                         Schema2({.time = "2026-06-01T18:00:00Z", .hz = 14200}) +
                         Schema2({.time = "2026-06-02T18:00:00Z", .hz = 13000, .dropouts = 3}) +
                         Schema2({.time = "2026-06-03T18:00:00Z", .hz = 14210}) +
                         Schema2({.time = "2026-06-04T18:00:00Z", .hz = 14190});
  std::string phones = Schema2([] {
    Played played = Phones("2026-07-01T07:00:00Z", "left", 13900);
    played.verdict = "=HYPERLINK(\"x\")";
    return played;
  }());
  std::string desktop = folder.Write("results.jsonl", schema1 + speakers);
  std::string export_file = folder.Write("export.jsonl", speakers + phones);
};

TEST(HistorySetups, LikeComparedWithLike) {
  const TimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
  ThreeSetups f;
  const auto run = RunTonalux({"--history", "results.jsonl", "export.jsonl"}, f.folder);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "tonalux: 8 records met again, taken once\n");
  const std::vector<std::string> lines = LinesOf(run.out);
  for (const std::string& line : lines) EXPECT_LE(Columns(line), 80u) << line;
  // Local time with its offset, summer's too; the level and tone; a run on a
  // setup unlike the one before marked; the runs that do not count say why.
  for (const char* row : {
           "2026-01-05 11:05 +01:00  right  rising    14800      - -       native\n",
           "2026-02-01 19:00 +01:00  left   rising    14800    20% speaker *speaker 40%\n",
           "2026-02-02 19:00 +01:00  left   rising    14808    20% speaker speaker 40%\n",
           "2026-02-04 19:00 +01:00  left   rising    24000    20% speaker speaker 40%\n"
           "    Your hearing is superb. You might be a bat.\n"
           "    (not counted: it played to the end, no key stopped it)\n",
           "2026-06-02 20:00 +02:00  left   rising    13000    20% speaker speaker 40%\n"
           "    Your hearing is normal.\n"
           "    (not counted: the sound dropped out)\n",
           "2026-07-01 09:00 +02:00  left   rising    13900    20% speaker *Phones\n",
       }) {
    EXPECT_NE(run.out.find(row), std::string::npos) << row << run.out;
  }
  const std::vector<std::string> summary = {
      "Setup 2, speaker 40%: level 20%, speaker tone; Built-in Audio (pci speaker),",
      "volume 40%",
      "Ear    Sweep       Runs  Latest    Median of 5  Spread",
      "left   rising    6 of 8  14190 Hz  14210 Hz     25 Hz",
      "       The last three against the first three: -600 Hz, beyond twice the spread:",
      "       worse (higher is better).",
      "",
      "Setup 3, Phones: level 20%, speaker tone; \"Phones\", WH-1000XM4 (bluetooth",
      "headphones, sbc), volume 60%",
  };
  const auto at = std::find(lines.begin(), lines.end(), summary.front());
  ASSERT_NE(at, lines.end()) << run.out;
  EXPECT_EQ(std::vector<std::string>(at, at + 9), summary) << run.out;
  // The chart's lines name their setups, and count only what counts.
  EXPECT_NE(run.out.find("Rising sweep: the highest tone heard, 13900 to 15200 Hz\n"),
            std::string::npos)
      << run.out;
  for (const char* label : {"\nleft 1  |", "\nleft 2  |", "\nleft 3  |", "\nright 1 |"}) {
    EXPECT_NE(run.out.find(label), std::string::npos) << label << run.out;
  }

  // The same table for a spreadsheet: every field quoted, a formula guarded.
  const auto csv = RunTonalux({"--history", "--csv", "results.jsonl", "export.jsonl"}, f.folder);
  ASSERT_EQ(csv.exit_code, 0) << csv.err;
  const std::vector<std::string> rows = LinesOf(csv.out);
  ASSERT_EQ(rows.size(), 12u) << csv.out;  // a header and 11 runs
  EXPECT_EQ(rows[0],
            "\"time\",\"host\",\"ear\",\"sweep\",\"result_hz\",\"level_percent\",\"tone\","
            "\"setup\",\"setup_description\",\"counted\",\"verdict\",\"record\",\"check_up\","
            "\"complete\",\"range_hz\",\"corrected_hz\",\"grade\",\"channels\",\"headphones\","
            "\"reaction_ms\"\r");
  EXPECT_EQ(
      rows[6],
      "\"2026-02-04T19:00:00+01:00\",\"terminal\",\"left\",\"rising\",\"24000\",\"20\","
      "\"speaker\",\"speaker 40%\",\"level 20%, speaker tone; Built-in Audio (pci speaker), "
      "volume 40%\",\"no: it played to the end, no key stopped it\",\"Your hearing is superb.  "
      "You might be a bat.\",\"run\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r");
  EXPECT_NE(rows[11].find(",\"'=HYPERLINK(\"\"x\"\")\","), std::string::npos) << rows[11];
  EXPECT_EQ(csv.out.substr(csv.out.size() - 2), "\r\n");
}

TEST(HistorySetups, ThePlotOfThreeSetups) {
  ThreeSetups f;
  const auto run =
      RunTonalux({"--history", "results.jsonl", "export.jsonl", "--plot", "history.png"}, f.folder);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto png = testing_png::DecodePng(Slurp(f.folder.File("history.png")));
  ASSERT_TRUE(png);
  const auto row_of = [&](std::uint32_t y) {
    return std::vector<std::uint8_t>(png->rgba.begin() + std::ptrdiff_t(y * png->width * 4),
                                     png->rgba.begin() + std::ptrdiff_t((y + 1) * png->width * 4));
  };
  // One axis of time: the dates under the two panels are the same, pixel for
  // pixel (below the reach of a marker on the axis).
  constexpr std::uint32_t kRisingDates = 154, kFallingDates = 310, kDatesHeight = 16;
  std::size_t lit = 0;
  for (std::uint32_t y = 6; y < kDatesHeight; ++y) {
    EXPECT_EQ(row_of(kRisingDates + y), row_of(kFallingDates + y)) << y;
    lit += PixelsOf(*png, 0xFF, 0xFF, 0xFF, kRisingDates + y, kRisingDates + y + 1);
  }
  EXPECT_GT(lit, 100u);
  // The conditions under the chart: a line of text per setup.
  EXPECT_GT(PixelsOf(*png, 0xFF, 0xFF, 0xFF, 334, 382), 1000u);
  // Each ear its own marker in the legend, not only its colour: told apart in grey.
  const std::size_t left = PixelsOf(*png, 0x55, 0xFF, 0xFF, 0, 16);
  const std::size_t right = PixelsOf(*png, 0xFF, 0x55, 0x55, 0, 16);
  const std::size_t both = PixelsOf(*png, 0xFF, 0x55, 0xFF, 0, 16);
  EXPECT_GT(left, 20u);
  EXPECT_GT(right, 20u);
  EXPECT_GT(both, 20u);
  EXPECT_NE(left, right);
  EXPECT_NE(right, both);
  EXPECT_NE(left, both);
}

TEST(HistorySetups, CsvFieldsQuotedAndFormulasGuarded) {
  struct Case {
    std::string text, field;
  };
  for (const Case& c : {Case{"plain", "\"plain\""},
                        {"say \"hi\"", "\"say \"\"hi\"\"\""},
                        {"=1+1", "\"'=1+1\""},
                        {"+1", "\"'+1\""},
                        {"-1", "\"'-1\""},
                        {"@SUM(A1)", "\"'@SUM(A1)\""},
                        {"\tx", "\"'\tx\""},
                        {"a,b\nc", "\"a,b\nc\""},
                        {"", "\"\""}}) {
    EXPECT_EQ(host::CsvField(c.text), c.field) << c.text;
  }
}

// Before the first run there is nothing to show, and that is no error.
TEST(HistorySetups, NoRecordsYetIsOneFriendlyLine) {
  TempFolder folder;
  const auto none = RunTonalux({"--history"}, folder);
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.err, "");
  EXPECT_EQ(none.out.rfind("No records yet: each test you take keeps one in '", 0), 0u) << none.out;
  EXPECT_EQ(std::count(none.out.begin(), none.out.end(), '\n'), 1) << none.out;
  // A picture asked for is not made of nothing, and it says so.
  const auto plot = RunTonalux({"--history", "--plot", "history.png"}, folder);
  EXPECT_EQ(plot.exit_code, 0);
  EXPECT_NE(plot.out.find(". No picture made.\n"), std::string::npos) << plot.out;
  EXPECT_TRUE(folder.Names().empty());
}

// ------------------------------------------------------------ check-ups

// A check-up's line as the hosts write it (the one writer), on a terminal
// through the sound card: channels right, headphones passed, a reaction of
// 300 ms, and each ear's runs; an ear with catch trials is graded good.
enum class Channels { Right, Swapped };
std::string CheckUpLine(std::uint64_t seed, std::chrono::sys_seconds ended, bool complete,
                        const std::vector<host::CheckUpEar>& ears,
                        std::optional<std::string> setup = "Phones",
                        Channels channels = Channels::Right) {
  using std::chrono::milliseconds;
  host::CheckUpRecord record;
  record.id = host::CheckUpId(seed);
  record.ended = ended;
  record.complete = complete;
  record.top_hz = 24000;
  const bool swapped = channels == Channels::Swapped;
  for (const host::Ear ear : {host::Ear::Left, host::Ear::Right, host::Ear::Both}) {
    for (int i = 0; i < 3; ++i) {
      record.channels.push_back({ear, ear == host::Ear::Both ? host::ChannelAnswer::Both
                                      : (ear == host::Ear::Left) != swapped
                                          ? host::ChannelAnswer::Left
                                          : host::ChannelAnswer::Right});
    }
  }
  // Swapped channels stop the check-up before its other steps.
  for (int i = 0; i < 6 && !swapped; ++i) record.headphones.push_back({{1, 2}, 1});
  for (int i = 0; i < 5 && !swapped; ++i) {
    record.reaction.push_back({milliseconds(2000 + 500 * i), milliseconds(2300 + 500 * i)});
  }
  record.ears = ears;
  const host::RecordSource source{host::HostKind::Terminal, host::RecordAudio::SoundCard,
                                  std::move(setup)};
  return host::CheckUpLine(record, source);
}

// An ear's three runs and its catch trials, a heard probe keyed and a silent
// one not: graded good.
host::CheckUpEar GradedEar(host::Ear ear, std::vector<double> output_hz) {
  using std::chrono::milliseconds;
  host::CheckUpEar result{ear, std::move(output_hz)};
  result.catch_plan =
      host::CatchPlan{{{host::ProbeKind::Below, 13000, milliseconds(2000), milliseconds(3000)},
                       {host::ProbeKind::Silent, {}, milliseconds(5000), milliseconds(6000)}},
                      false};
  result.catch_keys = {milliseconds(2500)};
  return result;
}

// The lines from the first of `expected` on, as many as it holds; none
// when its first is not there.
std::vector<std::string> BlockOf(const std::vector<std::string>& lines,
                                 const std::vector<std::string>& expected) {
  const auto at = std::find(lines.begin(), lines.end(), expected.front());
  if (at == lines.end()) return {};
  const auto end = lines.end() - at < std::ptrdiff_t(expected.size())
                       ? lines.end()
                       : at + std::ptrdiff_t(expected.size());
  return {at, end};
}

std::chrono::sys_seconds At(int month, int day, int hour, int minute = 0) {
  using namespace std::chrono;
  return sys_days{year{2026} / month / day} + hours(hour) + minutes(minute);
}

// The speakers' single runs; on the headphones ("Phones") single runs, a
// whole check-up and a later one left part way; a check-up of its own line
// alone (its runs not kept); and check-up lines damaged or out of bounds.
struct CheckUps {
  TempFolder folder;
  static constexpr std::uint64_t kWhole = 0xa11, kPartWay = 0xb22, kAlone = 0xc33;
  std::string whole_id = host::CheckUpId(kWhole), part_way_id = host::CheckUpId(kPartWay);
  std::string lines =
      Schema2({.time = "2026-02-01T18:00:00Z", .hz = 14800}) +
      Schema2({.time = "2026-02-02T18:00:00Z", .hz = 14808}) +
      Schema2(Phones("2026-03-01T09:00:00Z", "left", 13000)) +
      Schema2(Phones("2026-03-02T09:00:00Z", "left", 13100)) +
      Schema2(Phones("2026-03-03T09:00:00Z", "right", 12500)) +
      // The whole check-up: three runs an ear, each naming it.
      Schema2(Phones("2026-04-01T10:01:00Z", "left", 15008, whole_id)) +
      Schema2(Phones("2026-04-01T10:02:00Z", "left", 15104, whole_id)) +
      Schema2(Phones("2026-04-01T10:03:00Z", "left", 15040, whole_id)) +
      Schema2(Phones("2026-04-01T10:04:00Z", "right", 14000, whole_id)) +
      Schema2(Phones("2026-04-01T10:05:00Z", "right", 14048, whole_id)) +
      Schema2(Phones("2026-04-01T10:06:00Z", "right", 13960, whole_id)) +
      CheckUpLine(kWhole, At(4, 1, 10, 15), true,
                  {GradedEar(host::Ear::Left, {15000, 15100, 15040}),
                   GradedEar(host::Ear::Right, {14000, 14040, 13950})}) +
      // Left part way, after the left ear's runs and one of the right's:
      // shown as such, never the result, though it is the latest.
      Schema2(Phones("2026-05-01T10:01:00Z", "left", 9000, part_way_id)) +
      Schema2(Phones("2026-05-01T10:02:00Z", "left", 9104, part_way_id)) +
      Schema2(Phones("2026-05-01T10:03:00Z", "left", 9040, part_way_id)) +
      Schema2(Phones("2026-05-01T10:04:00Z", "right", 8000, part_way_id)) +
      CheckUpLine(kPartWay, At(5, 1, 10, 5), false,
                  {GradedEar(host::Ear::Left, {9000, 9100, 9040}), {host::Ear::Right, {8000}}}) +
      // Stopped at the channels (none of its runs): its own line's setup alone.
      CheckUpLine(kAlone, At(5, 2, 8), false, {}, "=cmd|' /C calc'!A0\x1b[2J", Channels::Swapped) +
      // Damaged: no id, a median beyond any sweep's, an ear of no name.
      "{\"kind\":\"check_up\",\"outcome\":\"check_up\",\"time\":\"2026-05-03T08:00:00Z\"," +
      "\"complete\":true}\n" +
      [] {
        json line = json::parse(CheckUpLine(0xd44, At(5, 4, 8), true,
                                            {GradedEar(host::Ear::Left, {15000, 15100, 15040})}));
        line["ears"][0]["median_hz"] = 2e9;
        return line.dump() + "\n";
      }() +
      [] {
        json line = json::parse(CheckUpLine(0xe55, At(5, 5, 8), true,
                                            {GradedEar(host::Ear::Left, {15000, 15100, 15040})}));
        line["ears"][0]["ear"] = "\x1b[31mleft";
        return line.dump() + "\n";
      }();
  std::string file = folder.Write("results.jsonl", lines);
};

// The records as JSON values, the version each was written by left out.
std::vector<json> WithoutVersions(const std::string& lines) {
  std::vector<json> records;
  for (const std::string& line : LinesOf(lines)) {
    if (line.empty()) continue;
    records.push_back(json::parse(line));
    records.back().erase("version");
  }
  return records;
}

TEST(HistoryCheckUps, ShownApartAndPreferredForTheirSetup) {
  const TimeZone utc("UTC0");
  CheckUps f;
  // The page's tests read the same records, so the page's reader and this
  // one read what the writer writes: made again from CheckUps::lines when
  // the writer changes.
  EXPECT_EQ(WithoutVersions(f.lines), WithoutVersions(Slurp(std::string(TONALUX_SOURCE_DIR) +
                                                            "/tests/data/check_up_history.jsonl")));
  const auto run = RunTonalux({"--history", "results.jsonl"}, f.folder);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // A damaged check-up line is named and skipped as a run's is.
  EXPECT_EQ(run.err,
            "tonalux: 'results.jsonl':19: a check-up without its id, skipped\n"
            "tonalux: 'results.jsonl':20: a check-up whose ears cannot be read, skipped\n"
            "tonalux: 'results.jsonl':21: a check-up whose ears cannot be read, skipped\n");
  const std::vector<std::string> lines = LinesOf(run.out);
  for (const std::string& line : lines) EXPECT_LE(Columns(line), 80u) << line;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  // Each check-up where it ended, its runs within it and not alone.
  const std::string table = run.out.substr(0, run.out.find("\nSetup 1"));
  for (const char* alone : {"2026-04-01 10:01", "15008", "2026-05-01 10:01"}) {
    EXPECT_EQ(table.find(alone), std::string::npos) << alone << "\n" << table;
  }
  for (const char* rows : {
           "2026-03-03 09:00 +00:00  right  rising    12500    20% speaker Phones\n"
           "    Your hearing is normal.\n"
           "2026-04-01 10:15 +00:00  check-up, complete        20% speaker Phones\n"
           "    channels right, headphones pass (6 of 6), reaction 300 ms\n"
           "    left 15040 Hz, range 100 Hz, corrected 15016 Hz, grade good\n"
           "      at the output: 15000 15100 15040\n"
           "    right 14000 Hz, range 90 Hz, corrected 13880 Hz, grade good\n"
           "      at the output: 14000 14040 13950\n"
           "    (6 runs of the program kept with it, shown here, not alone)\n"
           "2026-05-01 10:05 +00:00  check-up, left part way   20% speaker Phones\n",
           "    right 1 run, no result\n"
           "      at the output: 8000\n"
           "    (4 runs of the program kept with it, shown here, not alone)\n"
           "2026-05-02 08:00 +00:00  check-up, left part way     - -       *=cmd|' /C cal...\n"
           "    channels swapped, headphones not finished, reaction not measured\n",
       }) {
    EXPECT_NE(table.find(rows), std::string::npos) << rows << "\n" << table;
  }
  // The whole check-up stands for its setup, over the single runs, and says
  // so; the later one left part way does not.
  const std::vector<std::string> phones = {
      "Setup 2, Phones: level 20%, speaker tone; \"Phones\", WH-1000XM4 (bluetooth",
      "headphones, sbc), volume 60%",
      "Shown: the check-up of 2026-04-01 10:15 +00:00, over this setup's single runs",
      "Ear    Check-up  Range     Corrected  Grade",
      "left   15040 Hz  100 Hz    15016 Hz   good",
      "right  14000 Hz  90 Hz     13880 Hz   good",
      "The check-up of 2026-05-01 10:05 +00:00 (left part way): not taken as the",
      "result.",
      "Single runs:",
      "Ear    Sweep       Runs  Latest    Median of 5  Spread",
      "left   rising         2  13100 Hz  13050 Hz     -",
  };
  EXPECT_EQ(BlockOf(lines, phones), phones) << run.out;
  // A setup that has no whole check-up shows none as its result; one known
  // only from a check-up's own line is shown, its text escaped.
  const std::vector<std::string> alone = {
      "Setup 3, =cmd|' /C calc'!A0\\e[2J: level ?, tone ?; \"=cmd|' /C calc'!A0\\e[2J\",",
      "its output not told",
      "The check-up of 2026-05-02 08:00 +00:00 (left part way): not taken as the",
      "result.",
      "",
  };
  EXPECT_EQ(BlockOf(lines, alone), alone) << run.out;
  EXPECT_EQ(run.out.find("Shown:"), run.out.rfind("Shown:")) << run.out;

  // The CSV: a row an ear of each check-up beside its runs, which name it.
  const auto csv = RunTonalux({"--history", "--csv", "results.jsonl"}, f.folder);
  ASSERT_EQ(csv.exit_code, 0) << csv.err;
  EXPECT_EQ(csv.out.find('\x1b'), std::string::npos);
  const std::vector<std::string> rows = LinesOf(csv.out);
  ASSERT_EQ(rows.size(), 21u) << csv.out;  // a header, 15 runs and 5 rows of check-ups
  const std::string phones_columns =
      "\"20\",\"speaker\",\"Phones\",\"level 20%, speaker tone; \"\"Phones\"\", WH-1000XM4 "
      "(bluetooth headphones, sbc), volume 60%\",";
  EXPECT_EQ(rows[6], "\"2026-04-01T10:01:00+00:00\",\"terminal\",\"left\",\"rising\",\"15008\"," +
                         phones_columns +
                         "\"yes\",\"Your hearing is normal.\",\"run\",\"0000000000000a11\",\"\","
                         "\"\",\"\",\"\",\"\",\"\",\"\"\r");
  EXPECT_EQ(rows[12], "\"2026-04-01T10:15:00+00:00\",\"terminal\",\"left\",\"rising\",\"15040\"," +
                          phones_columns +
                          "\"yes\",\"\",\"check_up\",\"0000000000000a11\",\"yes\",\"100\","
                          "\"15016\",\"good\",\"right\",\"pass\",\"300\"\r");
  EXPECT_EQ(rows[18], "\"2026-05-01T10:05:00+00:00\",\"terminal\",\"left\",\"rising\",\"9040\"," +
                          phones_columns +
                          "\"no: left part way\",\"\",\"check_up\",\"0000000000000b22\",\"no\","
                          "\"100\",\"8920\",\"good\",\"right\",\"pass\",\"300\"\r");
  EXPECT_EQ(rows[20],
            "\"2026-05-02T08:00:00+00:00\",\"terminal\",\"\",\"\",\"\",\"\",\"\",\"'=cmd|' /C "
            "calc'!A0\\e[2J\",\"level ?, tone ?; \"\"=cmd|' /C calc'!A0\\e[2J\"\", its output "
            "not told\",\"no: left part way\",\"\",\"check_up\",\"0000000000000c33\",\"no\",\"\","
            "\"\",\"\",\"swapped\",\"\",\"\"\r");

  // The picture: each ear of a check-up framed in yellow where its result is
  // whole (two ears, and the legend's frame), grey where it is not.
  const auto plot = RunTonalux({"--history", "results.jsonl", "--plot", "history.png"}, f.folder);
  ASSERT_EQ(plot.exit_code, 0) << plot.err;
  const auto png = testing_png::DecodePng(Slurp(f.folder.File("history.png")));
  ASSERT_TRUE(png);
  constexpr std::uint32_t kRisingPlot = 40, kRisingDates = 150;
  EXPECT_GT(PixelsOf(*png, 0xFF, 0xFF, 0x55, kRisingPlot, kRisingDates), 2 * 50u);
  EXPECT_GT(PixelsOf(*png, 0xFF, 0xFF, 0x55, 0, 16), 50u);
  EXPECT_GT(PixelsOf(*png, 0xAA, 0xAA, 0xAA, kRisingPlot, kRisingDates), 0u);
}

// A check-up stopped at its first step, and nothing else yet: shown, with no
// chart and no blank line for one.
TEST(HistoryCheckUps, OneStoppedAtItsChannelsAlone) {
  const TimeZone utc("UTC0");
  TempFolder folder;
  folder.Write("results.jsonl",
               CheckUpLine(0xa11, At(2, 3, 8), false, {}, "Phones", Channels::Swapped));
  const auto run = RunTonalux({"--history", "results.jsonl"}, folder);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "Date                     Ear    Sweep       Hz  Level Tone    Setup (*: new)\n"
            "2026-02-03 08:00 +00:00  check-up, left part way     - -       Phones\n"
            "    channels swapped, headphones not finished, reaction not measured\n"
            "\n"
            "Setup 1, Phones: level ?, tone ?; \"Phones\", its output not told\n"
            "The check-up of 2026-02-03 08:00 +00:00 (left part way): not taken as the\n"
            "result.\n");
}

// The README's picture, a year of runs on two setups and a check-up: its
// words under the chart stay within the picture, a cell from its edges.
TEST(HistoryCheckUps, TheSamplePicturesWordsWithinIt) {
  const TimeZone utc("UTC0");
  TempFolder folder;
  const auto run = RunTonalux(
      {"--history", std::string(TONALUX_SOURCE_DIR) + "/doc/pictures/history-sample.jsonl",
       "--plot", "history.png"},
      folder);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto png = testing_png::DecodePng(Slurp(folder.File("history.png")));
  ASSERT_TRUE(png);
  std::size_t edge = 0, words = 0;
  for (std::uint32_t y = png->height - 16; y < png->height; ++y) {
    for (std::uint32_t x = 0; x < png->width; ++x) {
      const std::uint8_t* p = &png->rgba[(y * png->width + x) * 4];
      const bool lit = p[0] == 0xAA && p[1] == 0xAA && p[2] == 0xAA;
      words += lit;
      edge += lit && (x < 9 || x >= png->width - 9);
    }
  }
  EXPECT_GT(words, 200u);
  EXPECT_EQ(edge, 0u);
}

// A check-up's line is one of the records the bounds keep: the newest stay.
TEST(HistoryCheckUps, TheBoundsCountTheirLines) {
  TempFolder folder;
  const std::string file = folder.Write(
      "results.jsonl", Schema2({.time = "2026-02-01T18:00:00Z"}) +
                           Schema2({.time = "2026-02-02T18:00:00Z"}) +
                           CheckUpLine(0xa11, At(2, 3, 8), true,
                                       {GradedEar(host::Ear::Left, {15000, 15100, 15040})}));
  host::KeptRunsReader reader(1, {.bytes = host::kMostRecordBytes, .lines = 2});
  ASSERT_FALSE(reader.Read(file));
  ASSERT_EQ(reader.Runs().size(), 1u);
  EXPECT_EQ(UtcText(reader.Runs()[0].time), "2026-02-02 18:00:00");
  ASSERT_EQ(reader.CheckUps().size(), 1u);
  EXPECT_EQ(reader.CheckUps()[0].id, host::CheckUpId(0xa11));
  ASSERT_EQ(reader.Problems().size(), 1u);
  EXPECT_NE(reader.Problems()[0].find("its oldest 1 line left out"), std::string::npos);
}

// A whole check-up as the headless host runs it, against simulated
// listeners on headphones and on loudspeakers: its records read back as one
// check-up with its runs, shown as its setup's result, a failed headphone
// check said with it.
TEST(HistoryCheckUps, AHeadlessCheckUpReadBackWhole) {
  for (const bool loudspeakers : {false, true}) {
    TempFolder folder;
    host::Options options;
    options.host = host::HostKind::Headless;
    options.report = folder.File("report.txt");
    options.result = folder.File("results.jsonl");
    host::SimulatedListener listener;
    listener.right_limit_hz = 12000;
    listener.loudspeakers = loudspeakers;
    const auto done = host::RunHeadlessCheckUp(options, listener, 0x5eed, ProgramMain);
    ASSERT_TRUE(done.record.complete) << done.said;
    const auto run = RunTonalux({"--history", "--all", "results.jsonl"}, folder);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("  check-up, complete  "), std::string::npos) << run.out;
    // On the virtual clock an ear's three runs can end in one second with one
    // result: their lines are one, and taken once.
    EXPECT_NE(run.out.find(" of the program kept with it, shown here, not alone)"),
              std::string::npos)
        << run.out;
    const std::string shown = loudspeakers ? " (its headphone check failed)\n" : "\n";
    EXPECT_NE(run.out.find(shown + "Ear    Check-up"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(loudspeakers ? "\nboth   " : "\nleft   "), std::string::npos) << run.out;
    // No run of it stands alone in the table.
    for (const char* alone : {"  left   rising", "  both   rising", "Single runs:"}) {
      EXPECT_EQ(run.out.find(alone), std::string::npos) << alone << "\n" << run.out;
    }
  }
}

}  // namespace
