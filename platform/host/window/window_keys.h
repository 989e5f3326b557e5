// The window's keys: SDL's scan codes name a key by its place, as the PC's
// scan codes do, so each becomes the PC key at that place whatever layout the
// user's desktop has; no text event is needed.
#pragma once

#include <SDL_events.h>

#include <optional>

#include "platform/host/core/pc_keys.h"

namespace host {

// The PC key at the place of SDL's scan code; none for a key the PC lacks.
std::optional<PhysicalKey> PhysicalKeyOf(SDL_Scancode code);

// The modifiers and lock states of SDL's modifier bits. AltGr counts as
// Alt: on the PC's US keyboard the right Alt is an Alt.
Modifiers ModifiersOf(Uint16 mod);

// The key that saves a picture of the window, which the PC never sees.
bool IsScreenshotKey(const SDL_Keysym& key);

// SDL's key presses and releases as the PC's keyboard turns them into keys
// for the BIOS buffer or Ctrl-Break.
class WindowKeyboard {
 public:
  // A key down or up event; none for any other event or a key that types nothing.
  std::optional<PcInput> Handle(const SDL_KeyboardEvent& event);

 private:
  PhysicalKeyboard keyboard_;
};

}  // namespace host
