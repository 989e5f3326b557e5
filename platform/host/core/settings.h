// The settings of a run, for every host, and the one parser that reads them,
// from the command line's options and from the page's address alike.
#pragma once

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/host/core/hosts.h"
#include "platform/host/sound_values/audio_settings.h"
#include "platform/host/sound_values/device_buffer.h"
#include "platform/host/sound_values/wav_samples.h"

namespace host {

enum class AudioOutput { Sdl, None };

// How long a headless run may go on in virtual time, unless told: an hour.
inline constexpr std::chrono::milliseconds kDefaultMaxTime{3'600'000};

// A set of hosts: those a setting is for.
class Hosts {
 public:
  constexpr Hosts(std::initializer_list<HostKind> kinds) {
    for (const HostKind kind : kinds) bits_ |= Bit(kind);
  }
  constexpr bool Has(HostKind kind) const { return (bits_ & Bit(kind)) != 0; }
  friend constexpr bool operator==(Hosts, Hosts) = default;

 private:
  static constexpr unsigned Bit(HostKind kind) { return 1u << unsigned(kind); }
  unsigned bits_ = 0;
};

inline constexpr Hosts kEveryHost = {HostKind::Terminal, HostKind::Window, HostKind::Headless,
                                     HostKind::Page};
inline constexpr Hosts kCommandLineHosts = {HostKind::Terminal, HostKind::Window,
                                            HostKind::Headless};

// The latest virtual time a headless run may reach or be shown at: a week,
// far past any sweep, and far from the clock's limits.
inline constexpr std::chrono::milliseconds kLatestVirtualTime{604'800'000};
// The most screens a headless run records: each holds its text, colours and
// picture in memory until the report is written.
inline constexpr std::size_t kMostSnapshots = 1000;
// The most pixels a side the window may scale each of the picture's to.
inline constexpr int kMostWindowScale = 8;
// The longest setup name, in characters: a short label in the history's table.
inline constexpr std::size_t kLongestSetupName = 40;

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
  std::chrono::milliseconds max_time = kDefaultMaxTime;
  // Every host run from the command line.
  std::optional<std::string> tones;
  std::optional<std::string> wav;
  WavSamples wav_samples = WavSamples::S16;  // --wav-format
  std::optional<std::string> result;         // appended to, a JSON line per run
  // No record kept, not even in the state folder, where a terminal or window
  // run keeps one when --result names no file.
  bool no_result = false;
  // Every host, the page too.
  AudioSettings sound;
  // What the user listens with, in their own words: the records of one setup
  // are compared with each other.
  std::optional<std::string> setup_name;
  // Terminal and window hosts.
  AudioOutput audio = AudioOutput::Sdl;
  bool sound_check = false;  // --sound-check: the check instead of the test
  bool check_up = false;     // --check-up: the guided check-up, its runs between its steps
  // --check-up-seed: the check-up's order; from the system's random source when none.
  std::optional<std::uint64_t> check_up_seed;
  std::chrono::milliseconds audio_buffer = kDefaultAudioBuffer;  // the sound card's
  // Window host: a whole-number scale; none fits the picture to the window at 4:3.
  std::optional<int> window_scale;
};

// Where settings come from: the command line names one "--volume", the
// page's address "volume".
enum class SettingSource { CommandLine, PageAddress };

// A setting as given, by its name without dashes; a flag's value is empty.
// A setting given twice is two of these.
struct GivenSetting {
  std::string name;
  std::string value;
};

// Settings that cannot be taken: the line that says why.
struct SettingRefusal {
  std::string message;
};

std::variant<Options, SettingRefusal> ParseSettings(SettingSource source,
                                                    std::span<const GivenSetting> given);

}  // namespace host
