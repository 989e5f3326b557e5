// What the sound server says of its outputs, asked as the program asks: a
// private PulseAudio and a private PipeWire, and servers that do not answer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host/sound_server/sound_server.h"
#include "tests/run_tonalux.h"
#include "tests/sound_server.h"

namespace {

using testing_cli::TempFolder;
using testing_sound::ServerKind;
using testing_sound::SoundServer;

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
