// Keys on SDL's event queue, as a window would have them.
#pragma once

#include <SDL.h>

namespace testing_window {

// A key going down (SDL_KEYDOWN) or up (SDL_KEYUP) with the modifiers held.
inline SDL_Event KeyEvent(Uint32 type, SDL_Scancode code, Uint16 mod) {
  SDL_Event event{};
  event.type = type;
  event.key.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = code;
  event.key.keysym.mod = mod;
  return event;
}

// A key pressed and released.
inline void PushKey(SDL_Scancode code, Uint16 mod = KMOD_NONE) {
  for (const Uint32 type : {Uint32(SDL_KEYDOWN), Uint32(SDL_KEYUP)}) {
    SDL_Event event = KeyEvent(type, code, mod);
    SDL_PushEvent(&event);
  }
}

}  // namespace testing_window
