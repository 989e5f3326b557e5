// The command line of the tonalux executable. The program itself takes none:
// these options belong to the hosts that stand in for the PC.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/host/audio/tone_synth.h"
#include "platform/host/sound_card/sdl_speaker.h"

namespace host {

enum class AudioOutput { Sdl, None };

// Where the program runs: the user's terminal, a window of its own, or a
// virtual clock with scripted keys.
enum class HostKind { Terminal, Window, Headless };

struct Options {
  HostKind host = HostKind::Terminal;
  // Headless host.
  std::string keys;
  std::optional<std::string> report;
  std::vector<std::chrono::milliseconds> snapshots;
  std::optional<std::string> screenshot;  // PNG pictures of the snapshots and the end
  std::optional<std::string> user_screen;
  int cursor_col = 1;
  int cursor_row = 1;
  bool mono = false;
  std::chrono::milliseconds max_time{3'600'000};
  // Both hosts.
  std::optional<std::string> tones;
  std::optional<std::string> wav;
  std::optional<std::string> result;  // appended to, a JSON line per run
  // No record kept, not even in the state folder, where a terminal or window
  // run keeps one when --result names no file.
  bool no_result = false;
  AudioSettings sound;
  // Terminal host.
  AudioOutput audio = AudioOutput::Sdl;
  std::chrono::milliseconds audio_buffer = kDefaultAudioBuffer;  // the sound card's
  // Window host: a whole-number scale; none fits the picture to the window at 4:3.
  std::optional<int> window_scale;
};

// The latest virtual time a headless run may reach or be shown at: a week,
// far past any sweep, and far from the clock's limits.
inline constexpr std::chrono::milliseconds kLatestVirtualTime{604'800'000};

// The run was settled by the command line itself: --help, --version or an
// error, with the exit code to end with.
struct Settled {
  int exit_code;
};

std::variant<Options, Settled> ParseCommandLine(int argc, char** argv);

// Exit codes of the executable apart from the program's own (0, 255 after
// Ctrl-Break, 203 for its run-time error).
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitUsage = 2;           // bad options or input
inline constexpr int kExitHostStopped = 3;     // the headless host ended the run
inline constexpr int kExitNoAudio = 4;         // no usable audio device
inline constexpr int kExitWriteFailed = 5;     // an output could not be written
inline constexpr int kExitWindowClosed = 6;    // the window was closed during the test
inline constexpr int kExitInternalError = 70;  // a fault of tonalux itself

}  // namespace host
