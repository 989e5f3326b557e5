// What the record says of the output a run played into, as a private
// PulseAudio and a private PipeWire tell it: a sink that says it is Bluetooth
// headphones, at 40 %, changed by the user while the run goes on.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/host/core/result_line.h"
#include "platform/host/sound_server/sound_server.h"
#include "tests/pty_terminal.h"
#include "tests/run_tonalux.h"
#include "tests/sound_server.h"

namespace {

using nlohmann::json;
using testing_cli::Slurp;
using testing_cli::TempFolder;
using testing_pty::PtyTerminal;
using testing_sound::ServerKind;
using testing_sound::SoundServer;

constexpr int kPatienceMs = 60'000;

// The record's setup fields as written: one figure for channels alike, one
// each where they differ, null for what was not told, the page's browser.
TEST(OutputSetup, TheRecordWritesWhatWasToldAndNullForTheRest) {
  host::RunRecord record;
  record.setup_at_start.device = "Phones";
  record.setup_at_start.driver = "pulseaudio";
  record.setup_at_start.sink = {{40, 40}, false};
  record.setup_at_start.stream = {{100, 90}, true};
  record.setup_at_start.reported_latency_ms = 12.34567;
  record.setup_at_end.driver = "pulseaudio";
  const json line = json::parse(host::ResultLine(
      record, {},
      {host::HostKind::Page, host::RecordAudio::SoundCard, "HD 600", {{"Firefox", "115.0"}}}));
  const json& output = line["output"];
  EXPECT_EQ(line["kind"], "run");
  EXPECT_EQ(line["schema"], 2);
  EXPECT_EQ(line["setup"], "HD 600");
  EXPECT_EQ(line["browser"], json({{"name", "Firefox"}, {"version", "115.0"}}));
  EXPECT_EQ(output["device"], "Phones");
  EXPECT_EQ(output["bus"], nullptr);
  EXPECT_EQ(output["volume_percent"], json({{"sink", 40}, {"stream", {100, 90}}}));
  EXPECT_EQ(output["muted"], json({{"sink", false}, {"stream", true}}));
  EXPECT_EQ(output["reported_latency_ms"], 12.346);
  EXPECT_EQ(output["at_end"], json({{"device", nullptr},
                                    {"driver", "pulseaudio"},
                                    {"bus", nullptr},
                                    {"form_factor", nullptr},
                                    {"profile", nullptr},
                                    {"codec", nullptr},
                                    {"volume_percent", {{"sink", nullptr}, {"stream", nullptr}}},
                                    {"muted", {{"sink", nullptr}, {"stream", nullptr}}},
                                    {"reported_latency_ms", nullptr}}));
  // The native hosts name no browser, and no setup unless given.
  const json native = json::parse(host::ResultLine(record, {}));
  EXPECT_EQ(native["browser"], nullptr);
  EXPECT_EQ(native["setup"], nullptr);
}

// A null sink as a desktop names Bluetooth headphones, the default, at 40 %.
bool AddPhones(const SoundServer& server) {
  if (!server.Run({"pactl", "load-module", "module-null-sink", "sink_name=phones", "rate=48000",
                   "sink_properties=\"device.description='Test Phones' device.bus=bluetooth "
                   "device.form_factor=headphones bluetooth.protocol=a2dp_sink "
                   "bluetooth.codec=sbc\""})) {
    return false;
  }
  // PipeWire's service names a sink a moment after it loads it.
  bool made_default = false;
  for (int attempt = 0; attempt < 200 && !made_default; ++attempt) {
    made_default = server.Run({"pactl", "set-default-sink", "phones"});
  }
  return made_default && server.Run({"pactl", "set-sink-volume", "phones", "40%"});
}

// One run to the menu and out by ESC, its sink's volume changed meanwhile;
// its record.
json RunChangedMidway(const SoundServer& server) {
  TempFolder folder;
  const std::string result = folder.File("result.jsonl");
  PtyTerminal t(80, 25);
  t.Start({"--result", result, "--setup", "Test Phones"}, server.ClientEnv());
  EXPECT_TRUE(t.RunUntil([&] { return t.RowText(3).rfind("Type of test:", 0) == 0; }, kPatienceMs))
      << t.Output();
  EXPECT_TRUE(server.Run({"pactl", "set-sink-volume", "phones", "30%", "50%"}));
  EXPECT_TRUE(server.Run({"pactl", "set-sink-mute", "phones", "1"}));
  t.Send("\x1b");
  const auto status = t.WaitExit(kPatienceMs);
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << t.Output();
  return json::parse(Slurp(result));
}

void ExpectSetupRecorded(ServerKind kind) {
  SCOPED_TRACE(testing_sound::NameOf(kind));
  TempFolder folder;
  SoundServer server(kind, 48000, folder.Path());
  ASSERT_TRUE(server.Ready()) << server.Failure();
  ASSERT_TRUE(AddPhones(server));
  const json line = RunChangedMidway(server);
  const json& output = line["output"];
  EXPECT_EQ(line["schema"], 2);
  EXPECT_EQ(line["setup"], "Test Phones");
  const std::string driver = kind == ServerKind::PulseAudio ? "pulseaudio" : "pipewire";
  for (const json* at : {&output, &output["at_end"]}) {
    EXPECT_EQ((*at)["device"], "Test Phones") << line;
    EXPECT_EQ((*at)["driver"], driver) << line;
    EXPECT_EQ((*at)["bus"], "bluetooth") << line;
    EXPECT_EQ((*at)["form_factor"], "headphones") << line;
    EXPECT_EQ((*at)["profile"], "a2dp_sink") << line;
    EXPECT_EQ((*at)["codec"], "sbc") << line;
    EXPECT_EQ((*at)["volume_percent"]["stream"], 100) << line;
    EXPECT_EQ((*at)["muted"]["stream"], false) << line;
    // PipeWire's service says 0 of a stream of PipeWire's own, which is no answer.
    EXPECT_EQ((*at)["reported_latency_ms"].is_number(), kind == ServerKind::PulseAudio) << line;
  }
  // As the server had it at the start, and at the end, one figure a channel.
  EXPECT_EQ(output["volume_percent"]["sink"], 40) << line;
  EXPECT_EQ(output["muted"]["sink"], false) << line;
  EXPECT_EQ(output["at_end"]["volume_percent"]["sink"], json::array({30, 50})) << line;
  EXPECT_EQ(output["at_end"]["muted"]["sink"], true) << line;
}

TEST(OutputSetup, PulseAudioTellsTheSinkTheRunPlayedInto) {
  ExpectSetupRecorded(ServerKind::PulseAudio);
}

TEST(OutputSetup, PipeWireTellsTheSinkTheRunPlayedInto) {
  ExpectSetupRecorded(ServerKind::PipeWire);
}

// The default sink's rate and latency, before any stream: what the sound
// card is opened at.
TEST(SoundServerAsked, TheDefaultSinksRateIsAskedBeforeAStream) {
  for (const ServerKind kind : {ServerKind::PulseAudio, ServerKind::PipeWire}) {
    SCOPED_TRACE(testing_sound::NameOf(kind));
    TempFolder folder;
    SoundServer server(kind, 44100, folder.Path());
    ASSERT_TRUE(server.Ready()) << server.Failure();
    // The test's own process asks, as the program does.
    for (const std::string& variable : server.ClientEnv()) {
      const std::size_t equals = variable.find('=');
      setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
    }
    const auto sink = host::AskDefaultSink();
    ASSERT_TRUE(sink.has_value()) << "no answer from " << server.Folder();
    EXPECT_EQ(sink->name, "speakers");
    EXPECT_EQ(sink->rate_hz, 44100);
    EXPECT_EQ(sink->channels, 2);
    // No stream of this process plays: none is found, at once.
    EXPECT_FALSE(host::AskStreamOutput({getpid()}, host::StreamWait::Once).has_value());
  }
}

// A server that takes the connection and never answers, and none at all: no
// answer, and the asking ends.
TEST(SoundServerAsked, AServerThatDoesNotAnswerGivesNone) {
  TempFolder folder;
  const std::string path = folder.File("native");
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);
  EXPECT_FALSE(host::AskDefaultSink(std::chrono::milliseconds(200)).has_value());
  EXPECT_FALSE(host::AskStreamOutput({getpid()}, host::StreamWait::UntilLinked,
                                     std::chrono::milliseconds(200))
                   .has_value());
  close(listener);
  setenv("PULSE_SERVER", ("unix:" + folder.File("nobody")).c_str(), 1);
  EXPECT_FALSE(host::AskDefaultSink().has_value());
  unsetenv("PULSE_SERVER");
}

}  // namespace
