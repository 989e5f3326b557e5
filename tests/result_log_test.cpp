// The --result record: what a run's line says, and how lines are appended.
#include "platform/host/outputs/result_log.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/hearing_test.h"
#include "platform/host/core/exit_codes.h"
#include "tests/child_process.h"
#include "tests/headless_fixture.h"
#include "tests/pty_terminal.h"
#include "tests/run_tonalux.h"

namespace {

using namespace testing_pc;
using nlohmann::json;
using std::chrono::milliseconds;
using testing_cli::RunTonalux;
using testing_cli::Slurp;
using testing_cli::TempFolder;
using testing_pty::PtyTerminal;

constexpr int kUsage = host::kExitUsage;
constexpr int kWriteFailed = host::kExitWriteFailed;

// 2026-01-02T03:04:05Z
const std::chrono::system_clock::time_point kEnded{std::chrono::seconds(1767323045)};

std::vector<std::string> Lines(const std::string& text) {
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "a line without its end: " << text;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// The run's line, as its record would be appended, with the output's latency.
json LineOf(const HeadlessResult& run, milliseconds latency = {}, int rate_hz = 48000) {
  const host::RunRecord record{kEnded,        run.exit_code, run.shown, run.tones,
                               run.key_times, rate_hz,       latency};
  const std::string line = host::ResultLine(record, {});
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  return json::parse(line);
}

HeadlessResult RunTest(std::string_view keys, RunEnd expected = RunEnd::Exited,
                       HeadlessConfig config = {}) {
  config.keys = Keys(keys);
  return RunOnPc(ProgramMain, config, expected);
}

TEST(ResultRows, ReadAsWritten) {
  struct Case {
    std::string row;
    std::optional<int> first, last, result;
  };
  const Case cases[] = {
      {"Beginning Test at 1 Hz (Ending at 32000)", 1, 32000, {}},
      {"Beginning Test at 80 Hz (Ending at 1 Hz)   ", 80, 1, {}},
      {"Beginning Test at 80 Hz (Ending at 1 Hz) and more", {}, {}, {}},
      {"Beginning Test at x Hz (Ending at 1 Hz)", {}, {}, {}},
      {"You ended at 4000", {}, {}, 4000},
      {"You ended at 32000      ", {}, {}, 32000},
      {"You ended at 99999999999", {}, {}, {}},
      {"You ended at", {}, {}, {}},
      {"You ended at 12 Hz", {}, {}, {}},
      {"You're starting to go deaf.", {}, {}, {}},
  };
  for (const Case& c : cases) {
    const auto announced = host::ReadAnnouncement(c.row);
    EXPECT_EQ(announced.has_value(), c.first.has_value()) << c.row;
    if (announced && c.first) {
      EXPECT_EQ(announced->first_hz, *c.first) << c.row;
      EXPECT_EQ(announced->last_hz, *c.last) << c.row;
    }
    EXPECT_EQ(host::ReadResult(c.row), c.result) << c.row;
  }
}

TEST(ResultLine, RisingSweepTheOutputIsBehindTheSpeaker) {
  // Steps of 8 Hz every 20 ms: 50 ms of latency is two or three steps.
  const HeadlessResult run = RunTest("1@2000 x@9000 y@12000");
  const json line = LineOf(run, milliseconds(50));
  EXPECT_EQ(line["time"], "2026-01-02T03:04:05Z");
  EXPECT_EQ(line["outcome"], "sweep");
  EXPECT_EQ(line["exit_code"], 0);
  EXPECT_EQ(line["direction"], "rising");
  EXPECT_EQ(line["result_hz"], 2800);
  EXPECT_EQ(line["result_line"], "You ended at 2800");
  EXPECT_EQ(line["verdict"],
            json::array({"You're starting to go deaf.  It is advised you consult an ear doctor."}));
  EXPECT_EQ(line["stopped_by"], "key");
  EXPECT_EQ(line["key_ms"], 9000.0);
  // The speaker's own tone for 2800 Hz: the timer's divisor 426.
  EXPECT_NEAR(line["speaker_hz"].get<double>(), 1193181.0 / 426, 0.01);
  // The output still plays 2784 Hz, two steps before: divisor 428.
  EXPECT_NEAR(line["output_hz"].get<double>(), 1193181.0 / 428, 0.01) << line;
  EXPECT_EQ(line["output"]["rate_hz"], 48000);
  EXPECT_EQ(line["output"]["latency_ms"], 50.0);
  EXPECT_EQ(line["ear"], "both");
  EXPECT_EQ(line["tone"], "speaker");
  EXPECT_EQ(line["level"]["percent"], 20);
}

// A result is heard through a gap when the output ran dry between the
// sweep's first tone and the key, as heard a latency later.
TEST(ResultLine, AResultHeardThroughAGapSaysSo) {
  const HeadlessResult run = RunTest("1@2000 x@9000 y@12000");
  const auto ms = [](double at) { return machine::Nanos(at * 1e6); };
  struct Case {
    std::vector<machine::Nanos> gaps;
    int rate_hz;
    json says;
  };
  const Case cases[] = {
      {{}, 48000, false},         {{ms(5000)}, 48000, true},
      {{ms(9040)}, 48000, true},                               // within the latency after the key
      {{ms(9060)}, 48000, false}, {{ms(1000)}, 48000, false},  // before the sweep
      {{ms(5000)}, 0, nullptr},                                // nothing rendered sound
  };
  for (const Case& c : cases) {
    host::RunRecord record{kEnded,        run.exit_code, run.shown,       run.tones,
                           run.key_times, c.rate_hz,     milliseconds(50)};
    record.dropouts = c.gaps.size();
    record.dropout_times = c.gaps;
    const json line = json::parse(host::ResultLine(record, {}));
    EXPECT_EQ(line["heard_through_gap"], c.says) << (c.gaps.empty() ? 0 : c.gaps[0]);
  }
}

TEST(ResultLine, FallingSweepTheOutputIsAboveTheSpeaker) {
  // Steps of 1 Hz every 200 ms: 300 ms of latency is one step and a half.
  const HeadlessResult run = RunTest("2@1000 x@5000 y@9000");
  const json line = LineOf(run, milliseconds(300));
  EXPECT_EQ(line["direction"], "falling");
  EXPECT_EQ(line["result_hz"], 60);
  EXPECT_EQ(line["verdict"],
            json::array({"For the high to low range, your hearing is poor; consult a doctor."}));
  EXPECT_EQ(line["key_ms"], 5000.0);
  EXPECT_NEAR(line["speaker_hz"].get<double>(), 60.0, 0.01);
  EXPECT_NEAR(line["output_hz"].get<double>(), 61.0, 0.01);
  // With no latency the output plays what the speaker does.
  const json prompt = LineOf(run);
  EXPECT_EQ(prompt["output_hz"], prompt["speaker_hz"]);
}

// The verdict's rows as the screen showed them under the result, up to the
// closing wait's spinner; the wipe at the end does not blank them.
TEST(ResultLine, TheVerdictAsShown) {
  struct Case {
    std::string keys;
    std::vector<std::string> verdict;
  };
  const Case cases[] = {
      {"1@2000 x@36000 y@40000",
       {"Your hearing's a little flaky. Consider listening to music softer.",
        "  Change your habits now!"}},
      // The falling sweep's last tone: three rows.
      {"2@1000 y@90000",
       {"For the high to low test, you should be able to hear at 1 Hz.",
        "But remember the PC Speaker doesn't have a LOW range, it goes to",
        "about 40 Hz at its lowest, so the 1 is really 40."}},
      // Between 2 and 20 Hz the falling sweep gives none.
      {"2@1000 x@15500 y@20000", {}},
  };
  for (const Case& c : cases) {
    const json line = LineOf(RunTest(c.keys));
    EXPECT_EQ(line["verdict"], json(c.verdict)) << c.keys << ": " << line;
  }
}

TEST(ResultLine, FiguresKeepTheirDecimalsOnly) {
  // A rising sweep stopped by a key at 7507.884 ms, in the step of 2408 Hz.
  const std::vector<machine::SpeakerEvent> tones = {{7'490'000'000, 495}, {7'510'000'000, 0}};
  const std::vector<machine::Nanos> keys = {1'000'000'000, 7'507'884'000};
  const host::ShownResult shown{{1, 32000},          1'010'000'000, 2408,
                                "You ended at 2408", 7'510'000'000, {}};
  const std::string line = host::ResultLine(
      {kEnded, 0, shown, tones, keys, 48000, std::chrono::microseconds(9258), 3, 2}, {});
  // 1193181 / 495 = 2410.4666...
  EXPECT_NE(line.find("\"speaker_hz\":2410.47,"), std::string::npos) << line;
  EXPECT_NE(line.find("\"key_ms\":7507.884,"), std::string::npos) << line;
  EXPECT_NE(line.find("\"latency_ms\":9.258,\"merged_events\":3,\"dropouts\":2,"),
            std::string::npos)
      << line;
}

TEST(ResultLine, TheLevelOnBothScales) {
  struct Case {
    int volume_percent;
    std::optional<double> level_dbfs;
    json percent, dbfs;
  };
  // The peaks of the fundamental the synthesis is measured to give.
  const Case cases[] = {
      {20, {}, 20, -19.84},
      {100, {}, 100, -5.86},
      {0, {}, 0, nullptr},
      {20, -30.0, 6.21, -30.0},
      // Too faint for hundredths: three figures, never a level of 0.
      {20, -100.0, 0.00196, -100.0},
  };
  for (const Case& c : cases) {
    host::AudioSettings sound;
    sound.volume_percent = c.volume_percent;
    sound.level_dbfs = c.level_dbfs;
    const json line = json::parse(host::ResultLine({kEnded, 0, {}, {}, {}, 48000, {}}, sound));
    EXPECT_EQ(line["level"]["percent"], c.percent) << c.volume_percent;
    EXPECT_EQ(line["level"]["dbfs"], c.dbfs) << c.volume_percent;
  }
}

TEST(ResultLine, TheKeyThatStoppedTheSweep) {
  struct Case {
    std::string keys;
    RunEnd end;
    int result_hz;
    std::string stopped_by;
    std::optional<double> key_ms;
  };
  const Case cases[] = {
      // Typed ahead: it stops the sweep after its first, silent, step.
      {"1@1000 x@1000 y@5000", RunEnd::Exited, 8, "key", 1000.0},
      // A second key in the same step does not move the first.
      {"1@2000 x@9000 z@9005 y@12000", RunEnd::Exited, 2800, "key", 9000.0},
      // Run to the end, no key is looked for.
      {"2@1000 y@40000", RunEnd::Exited, 1, "end", {}},
      // A result shown counts however the run ended later.
      {"1@2000 x@9000", RunEnd::TimeLimit, 2800, "key", 9000.0},
  };
  for (const Case& c : cases) {
    HeadlessConfig config;
    config.time_limit = 60'000 * kNanosPerMs;
    const json line = LineOf(RunTest(c.keys, c.end, config));
    EXPECT_EQ(line["outcome"], "sweep") << c.keys;
    EXPECT_EQ(line["result_hz"], c.result_hz) << c.keys;
    EXPECT_EQ(line["stopped_by"], c.stopped_by) << c.keys;
    if (c.key_ms) {
      EXPECT_EQ(line["key_ms"], *c.key_ms) << c.keys;
    } else {
      EXPECT_FALSE(line.contains("key_ms")) << c.keys;
    }
  }
  // The speaker had not sounded when the typed-ahead key came.
  EXPECT_TRUE(LineOf(RunTest("1@1000 x@1000 y@5000"))["speaker_hz"].is_null());
}

TEST(ResultLine, RunsThatWereNoSweep) {
  struct Case {
    std::string keys;
    RunEnd end;
    std::string outcome;
    json exit_code;
  };
  const Case cases[] = {
      {"esc@1000", RunEnd::Exited, "quit", 0},
      {"ctrl-break@1000", RunEnd::Exited, "break", 255},
      {"1@1000 ctrl-break@3000", RunEnd::Exited, "break", 255},
      {"x@1000", RunEnd::OutOfKeys, "host_ended", nullptr},
  };
  for (const Case& c : cases) {
    // The user's screen, given back at the end, holds the lines of a sweep.
    HeadlessConfig config;
    config.boot.user_screen = {"Beginning Test at 1 Hz (Ending at 32000)", "You ended at 99"};
    const json line = LineOf(RunTest(c.keys, c.end, config));
    EXPECT_EQ(line["outcome"], c.outcome) << c.keys;
    EXPECT_EQ(line["exit_code"], c.exit_code) << c.keys;
    for (const char* field : {"direction", "result_hz", "stopped_by", "key_ms", "speaker_hz"}) {
      EXPECT_FALSE(line.contains(field)) << c.keys << ": " << field;
    }
    EXPECT_TRUE(line.contains("output")) << c.keys;
  }
}

// ------------------------------------------------------------ the file

host::ResultLog Checked(const std::string& path) {
  auto checked = host::ResultLog::Check(path);
  if (const auto* why = std::get_if<host::OpenFailure>(&checked)) {
    ADD_FAILURE() << why->message;
    return std::get<host::ResultLog>(host::ResultLog::Check("/dev/null"));
  }
  return std::get<host::ResultLog>(std::move(checked));
}

TEST(ResultFile, AppendsAfterALastLineWithoutItsEnd) {
  TempFolder folder;
  const std::string path = folder.Write("results.jsonl", "{\"earlier\":1}\n{\"cut\":");
  EXPECT_EQ(Checked(path).Append("{\"new\":2}\n"), std::nullopt);
  EXPECT_EQ(Slurp(path), "{\"earlier\":1}\n{\"cut\":\n{\"new\":2}\n");
  // A file not there yet is made at the append, not at the check.
  const std::string fresh = folder.File("fresh.jsonl");
  const host::ResultLog log = Checked(fresh);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"results.jsonl"});
  EXPECT_EQ(log.Append("{}\n"), std::nullopt);
  EXPECT_EQ(Slurp(fresh), "{}\n");
}

TEST(ResultFile, LinesAppendedAtOnceStayWhole) {
  TempFolder folder;
  const std::string path = folder.File("results.jsonl");
  constexpr int kWriters = 4;
  constexpr int kLinesEach = 200;
  // Longer than a pipe's atomic write, as a record with a long line might be.
  const auto line_of = [](int writer) { return std::string(6000, char('a' + writer)) + "\n"; };
  {
    std::vector<std::jthread> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
      writers.emplace_back([&, writer] {
        const host::ResultLog log = Checked(path);
        for (int i = 0; i < kLinesEach; ++i) EXPECT_EQ(log.Append(line_of(writer)), std::nullopt);
      });
    }
  }
  const std::vector<std::string> lines = Lines(Slurp(path));
  ASSERT_EQ(lines.size(), std::size_t(kWriters * kLinesEach));
  for (const std::string& line : lines) {
    ASSERT_EQ(line.size(), 6000u);
    ASSERT_EQ(line.find_first_not_of(line.front()), std::string::npos) << "lines mixed";
  }
}

TEST(ResultFile, ALockKeptForGoodDelaysTheLineButDoesNotLoseIt) {
  TempFolder folder;
  const std::string path = folder.Write("results.jsonl", "{\"earlier\":1}\n");
  const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  EXPECT_EQ(Checked(path).Append("{\"new\":2}\n", std::chrono::milliseconds(0)), std::nullopt);
  close(holder);
  EXPECT_EQ(Slurp(path), "{\"earlier\":1}\n{\"new\":2}\n");
}

// Writers that all gave up on a lock another program keeps, on a file whose
// last line lacks its end: one of them ends that line, and no line is empty.
TEST(ResultFile, WritersPastAKeptLockEndTheCutLineOnce) {
  constexpr int kRounds = 20;
  constexpr int kWriters = 8;
  for (int round = 0; round < kRounds; ++round) {
    TempFolder folder;
    const std::string path = folder.Write("results.jsonl", "{\"cut\":");
    const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    {
      std::vector<host::ResultLog> logs;
      for (int writer = 0; writer < kWriters; ++writer) logs.push_back(Checked(path));
      std::atomic<int> ready{0};
      std::vector<std::jthread> writers;
      for (int writer = 0; writer < kWriters; ++writer) {
        writers.emplace_back([&, writer] {
          ++ready;
          while (ready.load() < kWriters) {
          }
          EXPECT_EQ(logs[writer].Append("{\"new\":1}\n", milliseconds(0)), std::nullopt);
        });
      }
    }
    close(holder);
    const std::vector<std::string> lines = Lines(Slurp(path));
    ASSERT_EQ(lines.size(), std::size_t(kWriters + 1)) << Slurp(path);
    EXPECT_EQ(lines[0], "{\"cut\":");
    for (std::size_t i = 1; i < lines.size(); ++i) ASSERT_EQ(lines[i], "{\"new\":1}") << i;
  }
}

// ------------------------------------------------------------ as a user runs it

TEST(ResultOption, RunsEndingAtOnceAppendWholeLines) {
  TempFolder folder;
  const std::string results = folder.Write("results.jsonl", "{\"earlier\":true}\n");
  constexpr int kRuns = 6;
  std::vector<std::unique_ptr<testing_process::Child>> runs;
  for (int run = 0; run < kRuns; ++run) {
    runs.push_back(std::make_unique<testing_process::Child>(testing_process::Launch{
        .args = {TONALUX_BINARY, "--headless", "--keys", "esc@100", "--result", results},
        .out = {"/dev/null"},
        .err = {"/dev/null"}}));
    ASSERT_TRUE(runs.back()->Started());
  }
  for (const auto& run : runs) EXPECT_EQ(run->Wait(), 0);
  const std::vector<std::string> lines = Lines(Slurp(results));
  ASSERT_EQ(lines.size(), std::size_t(kRuns + 1));
  EXPECT_EQ(lines[0], "{\"earlier\":true}");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(json::parse(lines[i])["outcome"], "quit") << lines[i];
  }
}

TEST(ResultOption, RunsAppendALineEach) {
  TempFolder folder;
  const std::string results = folder.File("results.jsonl");
  const std::vector<std::vector<std::string>> runs = {
      {"--keys", "1@2000 x@9000 y@12000"},
      {"--keys", "2@1000 x@5000 y@9000", "--tone", "sine", "--ear", "left", "--volume", "35"},
      {"--keys", "esc@1000"},
  };
  for (const auto& keys : runs) {
    std::vector<std::string> args = {"--headless", "--result", results};
    args.insert(args.end(), keys.begin(), keys.end());
    const auto outcome = RunTonalux(args, folder);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  }
  const std::vector<std::string> lines = Lines(Slurp(results));
  ASSERT_EQ(lines.size(), 3u);
  const json rising = json::parse(lines[0]);
  const json falling = json::parse(lines[1]);
  const json quit = json::parse(lines[2]);
  EXPECT_EQ(rising["direction"], "rising");
  EXPECT_EQ(rising["result_hz"], 2800);
  EXPECT_EQ(rising["output"]["rate_hz"], 0) << "no samples without --wav";
  EXPECT_EQ(falling["direction"], "falling");
  EXPECT_EQ(falling["result_hz"], 60);
  EXPECT_EQ(falling["tone"], "sine");
  EXPECT_EQ(falling["ear"], "left");
  EXPECT_EQ(falling["level"]["percent"], 35);
  EXPECT_EQ(quit["outcome"], "quit");
  // UTC, to the second.
  const std::string time = quit["time"];
  EXPECT_EQ(time.size(), 20u) << time;
  EXPECT_EQ(time.substr(4, 1) + time.substr(7, 1) + time.substr(10, 1) + time.substr(19), "--TZ")
      << time;
}

TEST(ResultOption, BadPathsAreRefusedBeforeTheRun) {
  TempFolder folder;
  const std::string wav = folder.File("sound.wav");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string says;
  };
  const Case cases[] = {
      {{"--result", folder.Path()}, kUsage, "Is a directory"},
      {{"--result", folder.File("missing/results.jsonl")},
       kUsage,
       "no folder '" + folder.File("missing") + "' for --result: make it first"},
      {{"--result", "/proc/x.jsonl"}, kUsage, "cannot write --result '/proc/x.jsonl': "},
      {{"--result", wav, "--wav", wav}, kUsage, "name the same file"},
      {{"--result", "-"}, kUsage, "standard output"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--headless", "--keys", "esc@100"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto outcome = RunTonalux(args, folder);
    EXPECT_EQ(outcome.exit_code, c.exit_code) << c.says;
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_TRUE(folder.Names().empty()) << c.says;
  }
  // A failed append at the end is a failed write.
  const auto full =
      RunTonalux({"--headless", "--keys", "esc@100", "--result", "/dev/full"}, folder);
  EXPECT_EQ(full.exit_code, kWriteFailed);
  EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
}

// Whether the check, made by a user who may not write in the folder "closed"
// (the superuser's own rights dropped for the nobody user's), refuses the path.
bool RefusedByAnotherUser(const std::string& path) {
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
          setresuid(kNobody, kNobody, kNobody) != 0) {
        _exit(2);
      }
    }
    const auto checked = host::ResultLog::Check(path);
    _exit(std::holds_alternative<host::OpenFailure>(checked) ? 1 : 0);
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << status;
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

// A link to a file not yet there is written through to that file's folder,
// which is checked before the run.
TEST(ResultOption, ALinkToAFileNotThereIsCheckedWhereItPoints) {
  TempFolder folder;
  const std::string plain = folder.Write("plain", "");
  struct Case {
    std::string target;
    std::string says;
  };
  const Case cases[] = {
      {folder.File("missing/results.jsonl"),
       "no folder '" + folder.File("missing") + "' for --result: make it first"},
      {plain + "/results.jsonl", "Not a directory"},
  };
  for (const Case& c : cases) {
    const std::string link = folder.File("link.jsonl");
    ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0);
    const auto outcome = RunTonalux({"--headless", "--keys", "esc@100", "--result", link}, folder);
    EXPECT_EQ(outcome.exit_code, kUsage) << c.target;
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    unlink(link.c_str());
  }
  // The link's own folder takes files from anyone; the one it points into
  // takes none from the user.
  ASSERT_EQ(chmod(folder.Path().c_str(), 0777), 0);
  ASSERT_EQ(mkdir(folder.File("closed").c_str(), 0555), 0);
  const std::string into_closed = folder.File("into_closed.jsonl");
  ASSERT_EQ(symlink("closed/results.jsonl", into_closed.c_str()), 0);
  EXPECT_TRUE(RefusedByAnotherUser(into_closed));
  const std::string into_open = folder.File("into_open.jsonl");
  ASSERT_EQ(symlink("open.jsonl", into_open.c_str()), 0);
  EXPECT_FALSE(RefusedByAnotherUser(into_open));
  // A link into a folder that takes the file is followed at the end.
  const auto made = RunTonalux({"--headless", "--keys", "esc@100", "--result", into_open}, folder);
  EXPECT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(Lines(Slurp(folder.File("open.jsonl"))).size(), 1u);
}

// A reader that reads the FIFO to its end, as `cat` does, gets the line: the
// check before the run does not end what it reads.
TEST(ResultOption, AFifoWithAnOrdinaryReaderGetsTheLine) {
  TempFolder folder;
  const std::string fifo = folder.File("results.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A reader is there before the run, and waits for the first writer.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::string got;
  std::jthread reading([&] {
    for (;;) {
      pollfd pfd{reader, POLLIN, 0};
      if (poll(&pfd, 1, -1) < 0) return;
      char buffer[4096];
      const ssize_t n = read(reader, buffer, sizeof buffer);
      if (n == 0) return;  // the end: an ordinary reader goes
      if (n > 0) got.append(buffer, std::size_t(n));
    }
  });
  const auto outcome = RunTonalux({"--headless", "--keys", "esc@100", "--result", fifo}, folder);
  reading.join();
  close(reader);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  const std::vector<std::string> lines = Lines(got);
  ASSERT_EQ(lines.size(), 1u) << got;
  EXPECT_EQ(json::parse(lines[0])["outcome"], "quit");
}

// A run whose output could not be written ends with exit code 5, and its
// record says so rather than the program's own 0.
TEST(ResultOption, TheRecordOfARunWhoseOutputFailedSaysExitCode5) {
  TempFolder folder;
  const std::string results = folder.File("results.jsonl");
  const auto outcome = RunTonalux(
      {"--headless", "--keys", "esc@100", "--report", "/dev/full", "--result", results}, folder);
  EXPECT_EQ(outcome.exit_code, kWriteFailed);
  EXPECT_NE(outcome.err.find("No space left on device"), std::string::npos) << outcome.err;
  const std::vector<std::string> lines = Lines(Slurp(results));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(json::parse(lines[0])["exit_code"], kWriteFailed) << lines[0];
  EXPECT_EQ(json::parse(lines[0])["outcome"], "quit") << lines[0];
}

// `--wav - | head -c 100`: the pipe's reader goes after 100 bytes. The run
// still writes its report and its record, says in one line which output
// failed, and then ends by SIGPIPE.
TEST(ResultOption, AWavPipeClosedEarlyStillLeavesTheRecordAndSaysWhatFailed) {
  TempFolder folder;
  const std::string pipe_path = folder.File("wav.fifo");
  ASSERT_EQ(mkfifo(pipe_path.c_str(), 0600), 0);
  std::string head;
  std::jthread reader([&] {
    const int fd = open(pipe_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buffer[100];
    while (head.size() < sizeof buffer) {
      const ssize_t n = read(fd, buffer, sizeof buffer - head.size());
      if (n <= 0) break;
      head.append(buffer, std::size_t(n));
    }
    close(fd);
  });
  testing_cli::Streams streams;
  streams.stdout_path = pipe_path;
  const auto outcome = RunTonalux({"--headless", "--keys", "1@1000 x@5000 y@6000", "--report",
                                   "r.json", "--wav", "-", "--result", "results.jsonl"},
                                  folder, streams, testing_cli::Ending::BySignal);
  reader.join();
  EXPECT_EQ(outcome.signal, SIGPIPE);
  EXPECT_EQ(head.size(), 100u);
  EXPECT_EQ(outcome.err, "tonalux: cannot write standard output (--wav): Broken pipe\n");
  EXPECT_EQ(json::parse(Slurp(folder.File("r.json")))["exit_code"], 0);
  const std::vector<std::string> lines = Lines(Slurp(folder.File("results.jsonl")));
  ASSERT_EQ(lines.size(), 1u);
  const json record = json::parse(lines[0]);
  EXPECT_EQ(record["outcome"], "sweep");
  EXPECT_EQ(record["exit_code"], kWriteFailed);
}

TEST(ResultOption, TheTerminalRefusesABadPathBeforeTakingTheScreen) {
  TempFolder folder;
  PtyTerminal t(80, 25);
  t.Start({"--audio", "none", "--result", folder.Path()});
  const auto status = t.WaitExit();
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), kUsage);
  EXPECT_NE(t.Output().find("cannot write --result"), std::string::npos) << t.Output();
  EXPECT_FALSE(t.AltScreen());
  EXPECT_EQ(t.Output().find("\x1b[?1049h"), std::string::npos) << "the screen was taken";
}

TEST(ResultOption, TerminalRunsAppendTheirLines) {
  TempFolder folder;
  const std::string results = folder.File("results.jsonl");
  const auto menu_shown = [](const PtyTerminal& t) {
    return t.RowText(3).rfind("Type of test:", 0) == 0;
  };
  // Three runs, one line each: a sweep stopped by a key, a quit at the
  // menu, and a sweep a signal ends, which leaves its line before it ends it.
  enum class End { KeyInTheSweep, EscapeAtTheMenu, SigtermInTheSweep };
  int shown_hz = 0;
  for (const End end : {End::KeyInTheSweep, End::EscapeAtTheMenu, End::SigtermInTheSweep}) {
    PtyTerminal t(80, 25);
    t.Start({"--audio", "none", "--result", results});
    ASSERT_TRUE(t.RunUntil([&] { return menu_shown(t); })) << t.RowText(3);
    if (end == End::EscapeAtTheMenu) {
      t.Send("\x1b");
    } else {
      t.Send("1");
      // The running frequency, once the tone is well under way.
      ASSERT_TRUE(t.RunUntil([&] { return std::atoi(t.RowText(5).c_str()) >= 100; }));
    }
    if (end == End::SigtermInTheSweep) {
      t.Kill(SIGTERM);
      const auto status = t.WaitExit();
      ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
      continue;
    }
    if (end == End::KeyInTheSweep) {
      t.Send("x");
      ASSERT_TRUE(t.RunUntil([&] { return host::ReadResult(t.RowText(5)).has_value(); }));
      shown_hz = *host::ReadResult(t.RowText(5));
      t.Send("y");
    }
    const auto status = t.WaitExit();
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  }
  const std::vector<std::string> lines = Lines(Slurp(results));
  ASSERT_EQ(lines.size(), 3u);
  const json sweep = json::parse(lines[0]);
  EXPECT_EQ(sweep["outcome"], "sweep");
  EXPECT_EQ(sweep["direction"], "rising");
  EXPECT_EQ(sweep["result_hz"], shown_hz);
  EXPECT_EQ(sweep["stopped_by"], "key");
  // The key came in the step it stopped: the speaker played that step's tone.
  EXPECT_NEAR(sweep["speaker_hz"].get<double>(), shown_hz, shown_hz * 0.01) << lines[0];
  // Silence has no delay to make up.
  EXPECT_EQ(sweep["output_hz"], sweep["speaker_hz"]);
  EXPECT_EQ(sweep["output"]["rate_hz"], 0);
  EXPECT_EQ(json::parse(lines[1])["outcome"], "quit");
  const json ended = json::parse(lines[2]);
  EXPECT_EQ(ended["outcome"], "host_ended");
  EXPECT_TRUE(ended["exit_code"].is_null());
}

}  // namespace
