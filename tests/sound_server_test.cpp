// The sound as a user's desktop plays it: the terminal host plays a rising
// sweep into a private PulseAudio and a private PipeWire, whose sink's
// monitor is recorded and held against what the same run rendered to its WAV
// and logged as it played.
#include "tests/sound_server.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/audio/device_feed.h"
#include "platform/host/audio/tone_synth.h"
#include "platform/host/core/sound_check_plan.h"
#include "platform/host/sound_server/sound_server.h"
#include "tests/pty_terminal.h"
#include "tests/run_tonalux.h"

namespace {

using testing_cli::Slurp;
using testing_cli::TempFolder;
using testing_pty::PtyTerminal;
using testing_sound::FrequencyOver;
using testing_sound::Recording;
using testing_sound::ServerKind;
using testing_sound::SoundServer;

// A buffer that holds out while the rest of the suite keeps every core busy
// (whether the default does is for bench_sound_servers to measure, not a
// test): SDL's pulseaudio driver, to PulseAudio or PipeWire's service, takes
// 50 ms. Its pipewire driver keeps the default: PipeWire's graph takes SDL's
// buffer as its quantum only up to 2048 frames, and a longer one is fed
// unevenly.
const char* BufferMsFor(testing_sound::SdlDriver driver) {
  return driver == testing_sound::SdlDriver::PulseAudio ? "50" : "20";
}

// However long a step of the sweep takes on a loaded machine to come.
constexpr int kPatienceMs = 60'000;

// The record's latency is the last event's, placed by the card's clock as
// the feed follows it, which a loaded machine's late callbacks move by a
// fraction of a millisecond. Less than half the 10.7 ms between a quantum of
// 512 frames and SDL's 1024 at 48 kHz, so that the one is never taken for
// the other.
constexpr double kLatencyToleranceMs = 4.0;

int ExitCode(std::optional<int> status) {
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

struct Row {
  double at_ms = 0;
  int divisor = 0;
  double hz = 0;
};

std::vector<Row> Rows(const std::string& log) {
  std::vector<Row> rows;
  std::istringstream lines(log);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    Row row;
    char comma = 0;
    std::istringstream fields(line);
    if (fields >> row.at_ms >> comma >> row.divisor >> comma >> row.hz) rows.push_back(row);
  }
  return rows;
}

// A real-time run's WAV: 48 kHz, 16-bit stereo behind a header with room for RF64.
constexpr std::size_t kWavHeaderBytes = 80;
constexpr int kWavRate = 48000;

std::vector<float> WavSamples(const std::string& bytes) {
  std::vector<float> stereo;
  for (std::size_t at = kWavHeaderBytes; at + 2 <= bytes.size(); at += 2) {
    const auto value = std::int16_t(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8);
    stereo.push_back(float(value) / 32768.0f);
  }
  return stereo;
}

// Plays a rising sweep through the server until it reaches `until_hz`,
// stopped by a key, and records it.
struct Played {
  std::vector<float> recorded;  // at the server's rate
  std::vector<float> rendered;  // the run's WAV
  std::vector<Row> tones;
  nlohmann::json result;
};

// What a test does to the run once the sweep has reached its frequency: the
// terminal it runs in, and the tone log's path.
using Meanwhile = std::function<void(PtyTerminal&, const std::string&)>;

void PlaySweep(const SoundServer& server, double until_hz, const std::vector<std::string>& args,
               Played& played, const Meanwhile& meanwhile = {},
               testing_sound::RecorderLatency recorder = testing_sound::RecorderLatency::Low) {
  TempFolder folder;
  Recording recording(server, recorder);
  ASSERT_TRUE(recording.Running()) << Slurp(server.Folder() + "/parec.err");
  const std::string log = folder.File("tones.csv");
  const std::string wav = folder.File("sweep.wav");
  const std::string result = folder.File("result.jsonl");
  std::vector<std::string> all = {"--tones", log, "--wav", wav, "--result", result};
  all.insert(all.end(), args.begin(), args.end());
  PtyTerminal t(80, 25);
  t.Start(all, server.ClientEnv());
  ASSERT_TRUE(t.RunUntil([&] { return t.RowText(3).rfind("Type of test:", 0) == 0; }, kPatienceMs))
      << t.Output();
  t.Send("1");
  ASSERT_TRUE(t.RunUntil(
      [&] {
        const auto rows = Rows(Slurp(log));
        return !rows.empty() && rows.back().hz >= until_hz;
      },
      kPatienceMs));
  if (meanwhile) meanwhile(t, log);
  if (testing::Test::HasFatalFailure()) return;
  t.Send("x");  // heard no more
  ASSERT_TRUE(t.RunUntil([&] { return t.RowText(5).rfind("You ended at", 0) == 0; }, kPatienceMs));
  t.Send("y");  // and leave
  ASSERT_EQ(ExitCode(t.WaitExit(kPatienceMs)), 0) << t.Output();
  ASSERT_TRUE(recording.WaitForSoundThenSilence(std::chrono::milliseconds(200)));
  played.recorded = recording.Stop();
  played.rendered = WavSamples(Slurp(wav));
  played.tones = Rows(Slurp(log));
  played.result = nlohmann::json::parse(Slurp(result));
}

// Where the recording and the rendering part, step by step: each step of the
// sweep long enough to measure, at its frequency in both, at the times the
// log gives, counted back from where each falls silent at the end. (The card
// places events on its own clock, which it learns over its first second or
// so: the sound's start may lie a few milliseconds off its end's count.)
// Across the recording's gaps, if any, the count back holds after the last,
// and before the first only while the recording is as long as the WAV (the
// gap took the place of sound, adding none): a step elsewhere is not measured.
std::vector<std::string> Mismatches(const Played& played, int rate,
                                    const std::vector<testing_sound::Gap>& gaps) {
  std::vector<std::string> found;
  const auto recorded = testing_sound::Sounding(played.recorded, 0);
  const auto rendered = testing_sound::Sounding(played.rendered, 0);
  if (!recorded || !rendered) return {"nothing sounded"};
  if (played.tones.empty() || played.tones.back().divisor != 0) return {"no end in the log"};
  const double recorded_ms = double(recorded->end - recorded->first) * 1000 / rate;
  const double rendered_ms = double(rendered->end - rendered->first) * 1000 / kWavRate;
  constexpr double kLengthMs = 5;  // as long in both, either side
  const bool as_long = std::abs(recorded_ms - rendered_ms) <= kLengthMs;
  const double last_ms = played.tones.back().at_ms;
  constexpr double kRampMs = host::kStartStopRampMs;
  constexpr double kMarginMs = 5;  // the timing each step keeps to, either side
  constexpr double kLowestMeasuredHz = 800;
  constexpr double kToleranceHz = 1.0;
  int measured = 0;
  for (std::size_t i = 0; i + 2 < played.tones.size(); ++i) {
    const Row& row = played.tones[i];
    const double end_ms = played.tones[i + 1].at_ms;
    if (row.divisor == 0 || row.hz < kLowestMeasuredHz || end_ms - row.at_ms < 15) continue;
    const auto frames = [&](std::size_t silent, double ms, int at_rate) {
      return std::size_t(std::llround(double(silent) - (last_ms + kRampMs - ms) * at_rate / 1000));
    };
    auto heard_from = frames(recorded->end, row.at_ms + kMarginMs, rate);
    auto heard_to = frames(recorded->end, end_ms - kMarginMs, rate);
    const bool after_the_gaps = gaps.empty() || heard_from >= gaps.back().at + gaps.back().frames;
    if (!after_the_gaps && !(as_long && heard_to <= gaps.front().at)) continue;
    const double heard = FrequencyOver(played.recorded, 0, heard_from, heard_to, rate);
    const double made =
        FrequencyOver(played.rendered, 0, frames(rendered->end, row.at_ms + kMarginMs, kWavRate),
                      frames(rendered->end, end_ms - kMarginMs, kWavRate), kWavRate);
    ++measured;
    if (std::abs(heard - row.hz) > kToleranceHz || std::abs(made - row.hz) > kToleranceHz) {
      std::ostringstream text;
      text << "at " << row.at_ms << " ms the log says " << row.hz << " Hz, the server played "
           << heard << ", the WAV holds " << made;
      found.push_back(text.str());
    }
  }
  // Around a gap, enough steps to tell the pitch and the timing.
  const int enough = gaps.empty() ? 50 : 10;
  if (measured < enough) found.push_back("only " + std::to_string(measured) + " steps measured");
  // As long in both, where no gap shows: a gap that the server filled with
  // silence would make the recording longer.
  if (gaps.empty() && !as_long) {
    found.push_back("the recording sounds for " + std::to_string(recorded_ms) +
                    " ms, the WAV for " + std::to_string(rendered_ms));
  }
  return found;
}

// `opened`: the rate the run opens the card at, the sink's where SDL can tell it.
void ExpectPlayedAsRendered(testing_sound::SoundPath path, int rate, int opened) {
  SCOPED_TRACE(testing_sound::NameOf(path) + " at " + std::to_string(rate) + " Hz");
  TempFolder folder;
  SoundServer server(path, rate, folder.Path());
  ASSERT_TRUE(server.Ready()) << server.Failure();
  Played played;
  PlaySweep(server, 1200, {"--audio-buffer", BufferMsFor(path.driver)}, played);
  if (testing::Test::HasFatalFailure()) return;
  // Whether the server ever ran out of what to play, with the rest of the
  // suite keeping every core busy, is a matter of time: bench_sound_servers
  // counts the dropouts. Here the record counts no more than the recording
  // shows, and the sound is held against the rendering around them.
  const auto gaps = testing_sound::GapsInside(played.recorded, 0, std::size_t(rate / 4000));
  if (!gaps.empty()) {
    std::printf("%zu gaps in the recording, the first %zu frames at %.3f s\n", gaps.size(),
                gaps.front().frames, double(gaps.front().at) / rate);
  }
  const auto mismatches = Mismatches(played, rate, gaps);
  EXPECT_TRUE(mismatches.empty()) << mismatches.size()
                                  << " mismatches, the first: " << mismatches.front();
  const auto& output = played.result["output"];
  EXPECT_EQ(output["driver"], testing_sound::NameOf(path.driver)) << played.result;
  EXPECT_EQ(output["rate_hz"], opened) << played.result;
  EXPECT_EQ(output["top_hz"], opened / 2) << played.result;
  EXPECT_EQ(output["beyond_output"], false) << played.result;
  const long dropouts = output["dropouts"].get<long>();
  EXPECT_LE(dropouts, long(gaps.size())) << played.result;
  if (dropouts == 0) {
    EXPECT_EQ(played.result["heard_through_gap"], false) << played.result;
  }
}

// The card opened at the sink's own rate, which the server then plays as it is.
TEST(SoundServers, ASweepThroughPulseAudioSoundsAsRendered) {
  for (const int rate : {48000, 44100, 96000})
    ExpectPlayedAsRendered(testing_sound::kPulseAudio, rate, rate);
}

// SDL's PipeWire driver tells no device's rate: the server's default sink
// is asked for it, and the card opened at that rate, as PulseAudio's is.
// SDL's pulseaudio driver asks PipeWire's PulseAudio service for it itself.
TEST(SoundServers, ASweepThroughPipeWireSoundsAsRendered) {
  for (const int rate : {48000, 44100, 96000})
    ExpectPlayedAsRendered(testing_sound::kPipeWire, rate, rate);
  for (const int rate : {44100, 96000})
    ExpectPlayedAsRendered(testing_sound::kPipeWirePulse, rate, rate);
}

// The program's time the tone log has reached: its last change.
double LoggedMs(const std::string& log) {
  const auto rows = Rows(Slurp(log));
  return rows.empty() ? 0 : rows.back().at_ms;
}

// A server stopped three times for 300 ms of the sweep while a tone plays:
// the recording holds three gaps, and the record counts three dropouts,
// each heard whatever its length.
void ExpectThreeStallsCounted(testing_sound::SoundPath path) {
  const ServerKind kind = path.kind;
  TempFolder folder;
  SoundServer server(path, 48000, folder.Path());
  ASSERT_TRUE(server.Ready()) << server.Failure();
  // The process that runs the sink: PulseAudio itself, or PipeWire's graph.
  const int pid = server.ServerPids()[kind == ServerKind::PulseAudio ? 0 : 1];
  Played played;
  PlaySweep(server, 300, {"--audio-buffer", BufferMsFor(path.driver)}, played,
            [&](PtyTerminal& t, const std::string& log) {
              for (int stall = 0; stall < 3; ++stall) {
                const double from = LoggedMs(log);
                kill(pid, SIGSTOP);
                const bool waited =
                    t.RunUntil([&] { return LoggedMs(log) >= from + 300; }, kPatienceMs);
                kill(pid, SIGCONT);
                ASSERT_TRUE(waited);
                ASSERT_TRUE(t.RunUntil([&] { return LoggedMs(log) >= from + 600; }, kPatienceMs));
              }
            });
  if (testing::Test::HasFatalFailure()) return;
  // The stalls, and whatever gap the rest of the suite's load makes besides
  // (PipeWire's graph stops with its monitor, which shows a stall only as
  // the gaps of what follows it): the record counts each stall, and no gap
  // the recording lacks.
  const auto gaps = testing_sound::GapsInside(played.recorded, 0, 48000 / 4000);
  EXPECT_GE(gaps.size(), 3u);
  const long dropouts = played.result["output"]["dropouts"].get<long>();
  EXPECT_GE(dropouts, 3) << played.result;
  EXPECT_LE(dropouts, long(gaps.size())) << played.result;
  EXPECT_EQ(played.result["heard_through_gap"], true) << played.result;
}

TEST(SoundServers, AStalledServerIsThreeDropoutsInTheRecord) {
  for (const testing_sound::SoundPath path :
       {testing_sound::kPulseAudio, testing_sound::kPipeWire, testing_sound::kPipeWirePulse}) {
    SCOPED_TRACE(testing_sound::NameOf(path));
    ExpectThreeStallsCounted(path);
  }
}

// What pw-top says of the graph the program's stream plays in: the quantum
// its driver runs at, and the one the stream asks for (SDL's buffer).
struct GraphQuanta {
  int driver = 0;
  int stream = 0;
};
std::optional<GraphQuanta> GraphQuantaSaid(const SoundServer& server) {
  // pw-top 0.3 draws its table in a terminal only: a driver's row, then its
  // followers' rows, each name after a "+ ".
  std::vector<std::string> env = server.ClientEnv();
  env.push_back("TERM=xterm-256color");
  PtyTerminal top(160, 30);
  top.StartProgram(testing_process::PathOf("pw-top"), {}, env);
  std::optional<GraphQuanta> said;
  top.RunUntil(
      [&] {
        int driver = 0;
        for (int r = 1; r <= 30; ++r) {
          const std::string row = top.RowText(r);
          std::istringstream fields(row);
          std::string state;
          std::string id;
          int quantum = 0;
          if (!(fields >> state >> id >> quantum)) continue;
          const std::size_t follower = row.find(" + ");
          if (follower == std::string::npos) {
            driver = quantum;
          } else if (row.substr(follower + 3) == host::kOwnStreamName && driver > 0) {
            said = GraphQuanta{driver, quantum};
          }
        }
        return said.has_value();
      },
      kPatienceMs);
  top.Kill(SIGTERM);
  return said;
}

// SDL's PipeWire driver fills a buffer that the graph plays at its next
// cycle: what lies ahead of it is one quantum of the graph, which runs at the
// least any of its streams asks for, whatever SDL's buffer. The record's
// latency counts that, as the graph says it, with a recorder at its default
// latency and with one that makes the graph run at half SDL's buffer.
TEST(SoundServers, ThePipeWireDriversLatencyIsTheGraphsQuantumAhead) {
  for (const auto recorder :
       {testing_sound::RecorderLatency::Default, testing_sound::RecorderLatency::Short}) {
    SCOPED_TRACE(recorder == testing_sound::RecorderLatency::Short ? "short recorder"
                                                                   : "default recorder");
    TempFolder folder;
    SoundServer server(testing_sound::kPipeWire, 48000, folder.Path());
    ASSERT_TRUE(server.Ready()) << server.Failure();
    std::optional<GraphQuanta> quanta;
    Played played;
    PlaySweep(
        server, 300, {"--audio-buffer", BufferMsFor(testing_sound::SdlDriver::PipeWire)}, played,
        [&](PtyTerminal&, const std::string&) { quanta = GraphQuantaSaid(server); }, recorder);
    if (testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(quanta) << "pw-top did not show the stream";
    // Events are placed a buffer and a millisecond of jitter behind their
    // time; the graph's quantum, or SDL's buffer where shorter, plays before.
    const double frame_ms = 1000.0 / 48000;
    const double expected_ms = quanta->stream * frame_ms + host::DeviceFeed::kJitterMarginMs +
                               std::min(quanta->stream, quanta->driver) * frame_ms;
    const auto& latency = played.result["output"]["latency_ms"];
    ASSERT_TRUE(latency.is_number()) << played.result;
    EXPECT_NEAR(latency.get<double>(), expected_ms, kLatencyToleranceMs)
        << "quantum " << quanta->driver << ", SDL's " << quanta->stream << "\n"
        << played.result;
  }
}

// Ctrl-Z held for a second of the sink's own time, mid-sweep, from a shell
// that can stop the run: silence the program holds on purpose, no dropout.
TEST(SoundServers, CtrlZHeldForASecondIsNoDropout) {
  TempFolder folder;
  SoundServer server(ServerKind::PulseAudio, 48000, folder.Path());
  ASSERT_TRUE(server.Ready()) << server.Failure();
  Recording recording(server);
  ASSERT_TRUE(recording.Running());
  const std::string log = folder.File("tones.csv");
  const std::string result = folder.File("result.jsonl");
  std::vector<std::string> env = server.ClientEnv();
  for (const char* e : {"PS1=$ ", "PROMPT_COMMAND=", "HISTFILE=/dev/null", "TERM=xterm-256color"})
    env.push_back(e);
  PtyTerminal t(80, 25);
  t.StartProgram("/bin/bash", {"--norc", "--noprofile", "-i"}, env);
  const auto shows = [&](std::string_view text) {
    for (int row = 0; row < 25; ++row) {
      if (t.RowText(row).find(text) != std::string::npos) return true;
    }
    return false;
  };
  ASSERT_TRUE(t.RunUntil([&] { return shows("$"); }, kPatienceMs));
  t.Send(std::string(TONALUX_BINARY) + " --audio-buffer " +
         BufferMsFor(testing_sound::SdlDriver::PulseAudio) + " --tones " + log + " --result " +
         result + "\r");
  ASSERT_TRUE(t.RunUntil([&] { return t.RowText(3).rfind("Type of test:", 0) == 0; }, kPatienceMs));
  t.Send("1");
  ASSERT_TRUE(t.RunUntil([&] { return LoggedMs(log) >= 1500; }, kPatienceMs));
  t.Send("\x1a");
  ASSERT_TRUE(t.RunUntil([&] { return shows("Stopped"); }, kPatienceMs));
  const std::size_t stopped_at = recording.Frames();
  ASSERT_TRUE(t.RunUntil([&] { return recording.Frames() >= stopped_at + 48000; }, kPatienceMs));
  t.Send("fg\r");
  ASSERT_TRUE(t.RunUntil([&] { return t.RowText(3).rfind("Type of test:", 0) == 0; }, kPatienceMs));
  const double resumed = LoggedMs(log);
  ASSERT_TRUE(t.RunUntil([&] { return LoggedMs(log) >= resumed + 300; }, kPatienceMs));
  t.Send("x");
  ASSERT_TRUE(t.RunUntil([&] { return t.RowText(5).rfind("You ended at", 0) == 0; }, kPatienceMs));
  t.Send("y");
  ASSERT_TRUE(t.RunUntil([&] { return !Slurp(result).empty(); }, kPatienceMs));
  const auto record = nlohmann::json::parse(Slurp(result));
  EXPECT_EQ(record["output"]["dropouts"], 0) << record;
  EXPECT_EQ(record["heard_through_gap"], false) << record;
}

// The recording as runs of the ears it sounds in, 10 ms at a time.
struct EarRun {
  int ears;  // 1 left, 2 right, 3 both
  std::size_t first, blocks;
};
std::vector<EarRun> EarRuns(const std::vector<float>& recorded, int rate) {
  const auto block = std::size_t(rate / 100);
  std::vector<EarRun> runs;
  for (std::size_t at = 0; at + block <= recorded.size() / 2; at += block) {
    const bool left = testing_sound::PeakOver(recorded, 0, at, at + block) > 0.01f;
    const bool right = testing_sound::PeakOver(recorded, 1, at, at + block) > 0.01f;
    const int ears = (left ? 1 : 0) | (right ? 2 : 0);
    if (ears == 0) continue;
    if (runs.empty() || runs.back().ears != ears) runs.push_back({ears, at, 0});
    ++runs.back().blocks;
  }
  return runs;
}

// tonalux --sound-check, with no terminal: 1 kHz in the left ear, the right,
// then both, a second each, as the recording of the sink shows, and said in
// that order on standard output with what the output is and what to do. An
// idle null sink renders far ahead of a recorder at its default latency and
// asks a new stream for nothing until then: the check waits for it.
TEST(SoundServers, TheSoundCheckPlaysLeftRightThenBoth) {
  struct Case {
    testing_sound::SoundPath path;
    testing_sound::RecorderLatency recorder;
  };
  for (const Case c :
       {Case{testing_sound::kPulseAudio, testing_sound::RecorderLatency::Default},
        Case{testing_sound::kPulseAudio, testing_sound::RecorderLatency::Low},
        Case{testing_sound::kPipeWire, testing_sound::RecorderLatency::Default},
        Case{testing_sound::kPipeWirePulse, testing_sound::RecorderLatency::Default}}) {
    SCOPED_TRACE(testing_sound::NameOf(c.path) + (c.recorder == testing_sound::RecorderLatency::Low
                                                      ? ", low-latency recorder"
                                                      : ", default recorder"));
    TempFolder folder;
    SoundServer server(c.path, 48000, folder.Path());
    ASSERT_TRUE(server.Ready()) << server.Failure();
    Recording recording(server, c.recorder);
    ASSERT_TRUE(recording.Running());
    const std::string out = folder.File("check.out");
    testing_sound::Process check(
        {TONALUX_BINARY, "--sound-check", "--audio-buffer", BufferMsFor(c.path.driver)},
        server.FullEnv(), out, folder.File("check.err"));
    ASSERT_TRUE(check.Started());
    ASSERT_EQ(check.Wait(), 0) << Slurp(folder.File("check.err"));
    // Longer than the silence between the check's tones: a recorder that
    // lags behind the run has then written the last tone too.
    ASSERT_TRUE(recording.WaitForSoundThenSilence(2 * host::kCheckToneGap));
    const std::vector<float> recorded = recording.Stop();
    const std::string said = Slurp(out);
    EXPECT_EQ(said.substr(0, 51), "left: 1000 Hz\nright: 1000 Hz\nboth: 1000 Hz\ndevice: ") << said;
    EXPECT_NE(said.find("\nrate: 48000 Hz\n"), std::string::npos) << said;
    EXPECT_NE(said.find("\nhighest tone: 24000 Hz\n"), std::string::npos) << said;
    EXPECT_NE(said.find("\nDid you hear each tone in the left ear alone, then the right alone, "
                        "then both?\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("Set the system volume now"), std::string::npos) << said;
    // The latency as measured, which a loaded machine stretches: its figure
    // is bench_sound_servers's, and here only that one was measured.
    const std::size_t latency = said.find("\nlatency: ");
    ASSERT_NE(latency, std::string::npos) << said;
    EXPECT_NE(said.find(" ms, measured\n", latency), std::string::npos) << said;
    EXPECT_GT(std::stod(said.substr(latency + 10)), 0) << said;
    const std::vector<EarRun> runs = EarRuns(recorded, 48000);
    ASSERT_EQ(runs.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(runs[std::size_t(i)].ears, i + 1);
      EXPECT_NEAR(double(runs[std::size_t(i)].blocks), 100, 8);  // about a second
      const std::size_t first = runs[std::size_t(i)].first + 4800;
      EXPECT_NEAR(FrequencyOver(recorded, i == 1 ? 1 : 0, first, first + 24000, 48000), 1000.15,
                  0.1);
    }
  }
}

// Ctrl-C and SIGTERM end the check as they end a run: the tone silenced (it
// fades, not cut), the check not finished, the process ended by the signal.
TEST(SoundServers, AnEndingSignalSilencesTheSoundCheckAndEndsIt) {
  for (const int signo : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signo);
    TempFolder folder;
    SoundServer server(ServerKind::PulseAudio, 48000, folder.Path());
    ASSERT_TRUE(server.Ready()) << server.Failure();
    Recording recording(server);
    ASSERT_TRUE(recording.Running());
    const std::string out = folder.File("check.out");
    testing_sound::Process check({TONALUX_BINARY, "--sound-check"}, server.FullEnv(), out,
                                 folder.File("check.err"));
    ASSERT_TRUE(check.Started());
    ASSERT_TRUE(recording.WaitForSoundThenSilence(std::chrono::milliseconds(0)));
    EXPECT_EQ(check.End(signo), 128 + signo) << Slurp(folder.File("check.err"));
    ASSERT_TRUE(recording.WaitForSoundThenSilence(std::chrono::milliseconds(200)));
    const std::vector<float> recorded = recording.Stop();
    EXPECT_LT(EarRuns(recorded, 48000).size(), 3u);
    EXPECT_EQ(Slurp(out).find("device: "), std::string::npos) << Slurp(out);
    const auto sounding = testing_sound::Sounding(recorded, 0);
    ASSERT_TRUE(sounding);
    const float loudest = testing_sound::PeakOver(recorded, 0, sounding->first, sounding->end);
    EXPECT_LT(testing_sound::PeakOver(recorded, 0, sounding->end - 24, sounding->end), loudest / 4);
  }
}

// A standard output that cannot be written is said on standard error, the
// exit 5: full, the check stops at its first line; closed, it never starts.
TEST(SoundServers, ASoundCheckThatCannotSayItsLinesSaysWhyAndExits5) {
  struct Case {
    std::string out;  // empty: closed
    std::string says;
  };
  for (const Case& c :
       {Case{"/dev/full",
             "tonalux: cannot write standard output (--sound-check): No space left "
             "on device\n"},
        Case{"", "tonalux: cannot write standard output (--sound-check): it is closed\n"}}) {
    SCOPED_TRACE(c.out);
    TempFolder folder;
    SoundServer server(ServerKind::PulseAudio, 48000, folder.Path());
    ASSERT_TRUE(server.Ready()) << server.Failure();
    testing_sound::Process check({TONALUX_BINARY, "--sound-check"}, server.FullEnv(), c.out,
                                 folder.File("check.err"));
    ASSERT_TRUE(check.Started());
    EXPECT_EQ(check.Wait(), 5);
    EXPECT_EQ(Slurp(folder.File("check.err")), c.says);
  }
}

// What the check does not take is refused before anything plays, and no
// file is made.
TEST(SoundServers, TheSoundCheckRefusesWhatItDoesNotTake) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"--audio", "none"}, "--audio none is silence: --sound-check plays on the sound card"},
      {{"--wav", "w.wav"}, "--wav is not for --sound-check, which writes no file: drop one"},
      {{"--tones", "t.csv"}, "--tones is not for --sound-check, which writes no file: drop one"},
      {{"--result", "r.jsonl"},
       "--result is not for --sound-check, which writes no file: drop one"},
      {{"--no-result"}, "--no-result is not for --sound-check, which writes no file: drop one"},
      {{"--host", "window"}, "--host is not for --sound-check, which writes no file: drop one"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    std::vector<std::string> args = {TONALUX_BINARY, "--sound-check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args[2]);
    const std::string out = folder.File("out");
    const std::string err = folder.File("err");
    {
      testing_sound::Process check(args, {"SDL_AUDIODRIVER=no-such-driver"}, out, err);
      ASSERT_TRUE(check.Started());
      EXPECT_EQ(check.Wait(), 2);
    }
    EXPECT_EQ(Slurp(err), "tonalux: " + c.says + "\n");
    EXPECT_EQ(Slurp(out), "");
    for (const char* file : {"w.wav", "t.csv", "r.jsonl"}) {
      EXPECT_NE(access(folder.File(file).c_str(), F_OK), 0) << file;
    }
  }
}

// A server the user named that does not answer: its own error, not that of
// the driver SDL fell back to.
TEST(SoundServers, ADeadPulseServerIsTheReasonGiven) {
  TempFolder folder;
  const std::string server = "unix:" + folder.File("no-server");
  std::vector<std::string> env = {"PULSE_SERVER=" + server, "HOME=" + folder.Path(),
                                  "XDG_RUNTIME_DIR=" + folder.Path()};
  testing_sound::Process check({TONALUX_BINARY, "--sound-check"}, env, folder.File("out"),
                               folder.File("err"));
  ASSERT_TRUE(check.Started());
  EXPECT_EQ(check.Wait(), 4);
  EXPECT_EQ(Slurp(folder.File("err")), "tonalux: no usable audio device (PULSE_SERVER=" + server +
                                           ": Connection refused); --audio none runs silently\n");
}

TEST(SoundServers, ASoundCheckWithNoDeviceSaysWhyAndExits4) {
  TempFolder folder;
  std::vector<std::string> env = {"SDL_AUDIODRIVER=no-such-driver", "PATH=/usr/bin:/bin"};
  testing_sound::Process check({TONALUX_BINARY, "--sound-check"}, env, folder.File("out"),
                               folder.File("err"));
  ASSERT_TRUE(check.Started());
  EXPECT_EQ(check.Wait(), 4);
  EXPECT_EQ(Slurp(folder.File("err")),
            "tonalux: no usable audio device (Audio target 'no-such-driver' not available); "
            "--audio none runs silently\n");
  EXPECT_EQ(Slurp(folder.File("out")), "");
}

}  // namespace
