// Whether the PulseAudio server answers, asked through libpulse itself.
#include "platform/host/sound_server/pulse_server.h"

#include <cstdlib>

#include "platform/host/sound_server/pulse_library.h"
#include "platform/host/sound_server/pulse_session.h"
#include "platform/host/sound_server/sound_server.h"

namespace host {

// Opens a short-lived PulseSession and reports only how that went: none when it became ready,
// otherwise one line of text. The reason is libpulse's absence or the session's own error,
// prefixed with PULSE_SERVER's value when that is set and not empty.
std::optional<std::string> PulseServerUnreachable() {
  const PulseLibrary* pa = Pulse();
  std::string error = "libpulse is not installed";
  if (pa != nullptr) {
    const PulseSession session(*pa, PulseSession::Clock::now() + kServerAnswerTimeout);
    if (session.Ready()) return std::nullopt;
    error = session.Error();
  }
  const char* named = std::getenv("PULSE_SERVER");
  if (named != nullptr && *named != '\0')
    return "PULSE_SERVER=" + std::string(named) + ": " + error;
  return "PulseAudio: " + error;
}

}  // namespace host
