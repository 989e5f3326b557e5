// What the terminal host gives back from a signal's handler: async-signal-safe
// steps only.
#include "platform/host/terminal/fatal_signals.h"

#include "platform/host/outputs/output_file.h"
#include "platform/host/sound_card/sdl_speaker.h"
#include "platform/host/terminal/terminal_undo.h"

namespace host {

namespace {

void GiveBack() noexcept {
  TerminalUndo::UndoAllFromSignal();
  SdlSpeaker::SilenceAllFromSignal();
  RemoveTemporariesFromSignal();
}

}  // namespace

FatalSignals::FatalSignals() : signals_(GiveBack) {}

}  // namespace host
