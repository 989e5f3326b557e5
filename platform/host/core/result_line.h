// A run's record as one line of JSON, the same for every host, the page's
// too: what it showed, how it ended, what played it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/core/hosts.h"
#include "platform/host/core/run_record.h"
#include "platform/host/sound_values/audio_settings.h"

namespace host {

// The record's layout, written into every line so that a reader can tell a
// later one (doc/results.md describes each version).
inline constexpr int kResultSchema = 2;

// What a run came from (its host, and what played its tones), so that a
// silent or headless run can be told apart from a test through a sound card.
enum class RecordAudio {
  SoundCard,  // the tones reached a sound card
  File,       // a WAV file only
  None,       // nothing played them
};
// The browser the page ran in, as it names itself.
struct RecordBrowser {
  std::string name;
  std::string version;
};
struct RecordSource {
  HostKind host = HostKind::Headless;
  RecordAudio audio = RecordAudio::None;
  std::optional<std::string> setup_name{};  // what the user listens with, as they call it
  std::optional<RecordBrowser> browser{};   // the page's
  std::optional<std::string> check_up{};    // the check-up the run was part of: its id
};

// The record as one line of JSON, with the sound the run was set to play and
// what it came from, its line end included.
std::string ResultLine(const RunRecord& record, const AudioSettings& sound,
                       const RecordSource& source = {});

// A record's time, UTC ("YYYY-MM-DDTHH:MM:SSZ"), and its names of a host,
// an audio and an ear: the check-up's line writes them as a run's does.
std::string RecordTime(std::chrono::system_clock::time_point at);
std::string_view RecordHostName(HostKind host);
std::string_view RecordAudioName(RecordAudio audio);
std::string_view RecordEarName(Ear ear);

}  // namespace host
