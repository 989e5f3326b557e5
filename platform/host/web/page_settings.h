// The page's settings, from its address's query (?volume=20&tone=sine&ear=left):
// the command line's --volume, --tone and --ear, with the same defaults and
// ranges.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "platform/host/audio/tone_synth.h"

namespace host {

// A setting the page cannot take: the line that says why.
struct SettingRefusal {
  std::string message;
};

// The query as location.search gives it, with or without its "?".
std::variant<AudioSettings, SettingRefusal> PageSettingsOf(std::string_view query);

}  // namespace host
