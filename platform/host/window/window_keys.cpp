// SDL's scan codes (USB HID usages) against the PC keyboard's keys.
#include "platform/host/window/window_keys.h"

#include <array>
#include <utility>

namespace host {

namespace {

using P = PhysicalKey;

// The keys whose SDL scan codes run in the order of PhysicalKey's.
struct Run {
  SDL_Scancode first_code;
  P first_key;
  int count;
};

constexpr Run kRuns[] = {
    {SDL_SCANCODE_1, P::Digit1, 10},  // 1..9, 0
    {SDL_SCANCODE_F1, P::F1, 12},     // F1..F12
    {SDL_SCANCODE_KP_1, P::Keypad1, 9},
};

// Every other key, one by one.
constexpr std::pair<SDL_Scancode, P> kSingles[] = {
    {SDL_SCANCODE_ESCAPE, P::Escape},
    {SDL_SCANCODE_MINUS, P::Minus},
    {SDL_SCANCODE_EQUALS, P::Equal},
    {SDL_SCANCODE_BACKSPACE, P::Backspace},
    {SDL_SCANCODE_TAB, P::Tab},
    {SDL_SCANCODE_Q, P::Q},
    {SDL_SCANCODE_W, P::W},
    {SDL_SCANCODE_E, P::E},
    {SDL_SCANCODE_R, P::R},
    {SDL_SCANCODE_T, P::T},
    {SDL_SCANCODE_Y, P::Y},
    {SDL_SCANCODE_U, P::U},
    {SDL_SCANCODE_I, P::I},
    {SDL_SCANCODE_O, P::O},
    {SDL_SCANCODE_P, P::P},
    {SDL_SCANCODE_LEFTBRACKET, P::BracketLeft},
    {SDL_SCANCODE_RIGHTBRACKET, P::BracketRight},
    {SDL_SCANCODE_RETURN, P::Enter},
    {SDL_SCANCODE_A, P::A},
    {SDL_SCANCODE_S, P::S},
    {SDL_SCANCODE_D, P::D},
    {SDL_SCANCODE_F, P::F},
    {SDL_SCANCODE_G, P::G},
    {SDL_SCANCODE_H, P::H},
    {SDL_SCANCODE_J, P::J},
    {SDL_SCANCODE_K, P::K},
    {SDL_SCANCODE_L, P::L},
    {SDL_SCANCODE_SEMICOLON, P::Semicolon},
    {SDL_SCANCODE_APOSTROPHE, P::Quote},
    {SDL_SCANCODE_GRAVE, P::Backquote},
    {SDL_SCANCODE_BACKSLASH, P::Backslash},
    // The ISO keyboard's key left of Enter sits where the US one has \ and
    // sends the PC the same scan code.
    {SDL_SCANCODE_NONUSHASH, P::Backslash},
    {SDL_SCANCODE_Z, P::Z},
    {SDL_SCANCODE_X, P::X},
    {SDL_SCANCODE_C, P::C},
    {SDL_SCANCODE_V, P::V},
    {SDL_SCANCODE_B, P::B},
    {SDL_SCANCODE_N, P::N},
    {SDL_SCANCODE_M, P::M},
    {SDL_SCANCODE_COMMA, P::Comma},
    {SDL_SCANCODE_PERIOD, P::Period},
    {SDL_SCANCODE_SLASH, P::Slash},
    {SDL_SCANCODE_SPACE, P::Space},
    {SDL_SCANCODE_NONUSBACKSLASH, P::IntlBackslash},
    {SDL_SCANCODE_UP, P::Up},
    {SDL_SCANCODE_DOWN, P::Down},
    {SDL_SCANCODE_LEFT, P::Left},
    {SDL_SCANCODE_RIGHT, P::Right},
    {SDL_SCANCODE_HOME, P::Home},
    {SDL_SCANCODE_END, P::End},
    {SDL_SCANCODE_PAGEUP, P::PageUp},
    {SDL_SCANCODE_PAGEDOWN, P::PageDown},
    {SDL_SCANCODE_INSERT, P::Insert},
    {SDL_SCANCODE_DELETE, P::Delete},
    {SDL_SCANCODE_KP_0, P::Keypad0},
    {SDL_SCANCODE_KP_PERIOD, P::KeypadPoint},
    {SDL_SCANCODE_KP_MULTIPLY, P::KeypadStar},
    {SDL_SCANCODE_KP_MINUS, P::KeypadMinus},
    {SDL_SCANCODE_KP_PLUS, P::KeypadPlus},
    {SDL_SCANCODE_KP_DIVIDE, P::KeypadSlash},
    {SDL_SCANCODE_KP_ENTER, P::KeypadEnter},
    {SDL_SCANCODE_PRINTSCREEN, P::PrintScreen},
    {SDL_SCANCODE_SYSREQ, P::PrintScreen},
    {SDL_SCANCODE_SCROLLLOCK, P::ScrollLock},
    {SDL_SCANCODE_PAUSE, P::Pause},
    {SDL_SCANCODE_CAPSLOCK, P::CapsLock},
    {SDL_SCANCODE_NUMLOCKCLEAR, P::NumLock},
    {SDL_SCANCODE_LSHIFT, P::ShiftLeft},
    {SDL_SCANCODE_RSHIFT, P::ShiftRight},
    {SDL_SCANCODE_LCTRL, P::ControlLeft},
    {SDL_SCANCODE_RCTRL, P::ControlRight},
    {SDL_SCANCODE_LALT, P::AltLeft},
    {SDL_SCANCODE_RALT, P::AltRight},
    {SDL_SCANCODE_MODE, P::AltRight},
};

}  // namespace

std::optional<PhysicalKey> PhysicalKeyOf(SDL_Scancode code) {
  for (const Run& run : kRuns) {
    const int offset = int(code) - int(run.first_code);
    if (offset >= 0 && offset < run.count) return PhysicalKey(int(run.first_key) + offset);
  }
  for (const auto& [sdl, key] : kSingles) {
    if (sdl == code) return key;
  }
  return std::nullopt;
}

Modifiers ModifiersOf(Uint16 mod) {
  Modifiers held;
  held.shift = (mod & KMOD_SHIFT) != 0;
  held.ctrl = (mod & KMOD_CTRL) != 0;
  held.alt = (mod & (KMOD_ALT | KMOD_MODE)) != 0;
  held.caps_lock = (mod & KMOD_CAPS) != 0;
  held.num_lock = (mod & KMOD_NUM) != 0;
  return held;
}

bool IsScreenshotKey(const SDL_Keysym& key) {
  const Modifiers held = ModifiersOf(key.mod);
  return key.scancode == SDL_SCANCODE_F5 && held.ctrl && !held.alt;
}

std::optional<PcInput> WindowKeyboard::Handle(const SDL_KeyboardEvent& event) {
  const std::optional<PhysicalKey> key = PhysicalKeyOf(event.keysym.scancode);
  if (!key) return std::nullopt;
  if (event.type == SDL_KEYDOWN) return keyboard_.Press(*key, ModifiersOf(event.keysym.mod));
  if (event.type == SDL_KEYUP) return keyboard_.Release(*key);
  return std::nullopt;
}

}  // namespace host
