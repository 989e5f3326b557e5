// The command line of the tonalux executable. The program itself takes none:
// these options belong to the hosts that stand in for the PC.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/host/audio/tone_synth.h"

namespace host {

struct Options {
  bool headless = false;
  // Headless host.
  std::string keys;
  std::optional<std::string> report;
  std::vector<long long> snapshot_ms;
  std::optional<std::string> user_screen;
  int cursor_col = 1;
  int cursor_row = 1;
  bool mono = false;
  long long max_ms = 3600000;
  // Both hosts.
  std::optional<std::string> tones;
  std::optional<std::string> wav;
  AudioSettings sound;
  // Terminal host.
  std::string audio = "sdl";
};

// The run was settled by the command line itself: --help, --version or an
// error, with the exit code to end with.
struct Settled {
  int exit_code;
};

std::variant<Options, Settled> ParseCommandLine(int argc, char** argv);

// Exit codes of the hosts' own, apart from the program's.
inline constexpr int kExitUsage = 2;
inline constexpr int kExitHostStopped = 3;

}  // namespace host
