// How long the run's start and end wait for the sound server: what the
// program's own stream plays into, asked of a private PulseAudio and a
// private PipeWire as a run asks it, and the default sink's rate, asked
// before the card is opened. Mean, p99 and worst of many asks.
#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "platform/host/sound_server/sound_server.h"
#include "tests/sound_server.h"

namespace {

constexpr int kAsks = 200;
// What the run's start may add before the program's first screen.
constexpr double kGoalMs = 20;

void Silence(void*, Uint8* stream, int bytes) { SDL_memset(stream, 0, bytes); }

void Measure(testing_sound::ServerKind kind) {
  char folder_template[] = "/tmp/tonalux_bench_query_XXXXXX";
  const char* folder = mkdtemp(folder_template);
  if (folder == nullptr) return;
  const testing_sound::SoundServer server(kind, 48000, folder);
  const std::string name = testing_sound::NameOf(kind);
  if (!server.Ready()) {
    std::printf("%s: no server (%s)\n", name.c_str(), server.Failure().c_str());
    return;
  }
  for (const std::string& variable : server.ClientEnv()) {
    const std::size_t equals = variable.find('=');
    setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
  }
  ReportSpread(name + ": the default sink asked",
               WallMsOfRuns(kAsks, [] { host::AskDefaultSink(); }), "ms", kGoalMs);
  // A stream of this process's own, named as the program names its.
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, host::kOwnStreamName);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  SDL_AudioSpec want{};
  want.freq = 48000;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = Silence;
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (device != 0) {
    SDL_PauseAudioDevice(device, 0);
    bool found = true;
    const auto ms = WallMsOfRuns(
        kAsks, [&] { found = found && host::AskStreamOutput({getpid()}).has_value(); });
    if (!found) std::printf("%s: the stream was not found every time\n", name.c_str());
    ReportSpread(name + ": the run's own stream and its sink asked", ms, "ms", kGoalMs);
    SDL_CloseAudioDevice(device);
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  const std::string remove = std::string("rm -rf '") + folder + "'";
  [[maybe_unused]] const int removed = std::system(remove.c_str());
}

}  // namespace

int main() {
  Measure(testing_sound::ServerKind::PulseAudio);
  Measure(testing_sound::ServerKind::PipeWire);
}
