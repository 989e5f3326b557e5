// The window's keys: SDL key events, pushed through SDL's own event queue as
// a desktop would deliver them, arrive as the PC's characters and scan codes.
#include "platform/host/window/window_keys.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <iomanip>
#include <optional>
#include <sstream>
#include <vector>

#include "tests/sdl_key_events.h"

namespace {

using host::PcInput;
using host::WindowKeyboard;
using machine::PcKey;

// SDL's event queue for as long as a test lives; no video is needed.
class SdlEvents : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
  void TearDown() override { SDL_Quit(); }

  static void Push(Uint32 type, SDL_Scancode code, Uint16 mod) {
    SDL_Event event = testing_window::KeyEvent(type, code, mod);
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }

  // What the keyboard makes of every event waiting in SDL's queue.
  std::vector<PcInput> Drain() {
    std::vector<PcInput> inputs;
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1) {
      if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) continue;
      if (const auto input = keyboard_.Handle(event.key)) inputs.push_back(*input);
    }
    return inputs;
  }

  WindowKeyboard keyboard_;
};

PcInput Key(Byte ch, Byte scan) { return {PcInput::Kind::Key, PcKey{ch, scan}}; }
const PcInput kBreak{PcInput::Kind::Break, {}};

std::string Describe(const std::vector<PcInput>& inputs) {
  std::ostringstream out;
  for (const PcInput& input : inputs) {
    if (input.kind == PcInput::Kind::Break) {
      out << "[Break]";
    } else {
      out << std::hex << std::setfill('0') << "[" << std::setw(2) << int(input.key.ch) << " "
          << std::setw(2) << int(input.key.scan) << "]";
    }
  }
  return out.str();
}

struct KeyCase {
  const char* name;
  SDL_Scancode code;
  Uint16 mod;
  std::optional<PcInput> expected;  // none: the key types nothing
};

TEST_F(SdlEvents, KeyPressesArriveAsThePcsCodes) {
  const KeyCase cases[] = {
      // Alt+N is 0 then 31h, the scan code the menu takes for "1".
      {"Alt+N", SDL_SCANCODE_N, KMOD_LALT, Key(0, 0x31)},
      {"right Alt+N", SDL_SCANCODE_N, KMOD_RALT, Key(0, 0x31)},
      {"AltGr+N", SDL_SCANCODE_N, KMOD_MODE, Key(0, 0x31)},
      {"1", SDL_SCANCODE_1, KMOD_NONE, Key('1', 0x02)},
      {"0", SDL_SCANCODE_0, KMOD_NONE, Key('0', 0x0B)},
      {"Shift+1", SDL_SCANCODE_1, KMOD_LSHIFT, Key('!', 0x02)},
      {"Alt+1", SDL_SCANCODE_1, KMOD_LALT, Key(0, 0x78)},
      {"a", SDL_SCANCODE_A, KMOD_NONE, Key('a', 0x1E)},
      {"Shift+a", SDL_SCANCODE_A, KMOD_RSHIFT, Key('A', 0x1E)},
      {"CapsLock a", SDL_SCANCODE_A, KMOD_CAPS, Key('A', 0x1E)},
      {"Ctrl+A", SDL_SCANCODE_A, KMOD_LCTRL, Key(0x01, 0x1E)},
      {"z", SDL_SCANCODE_Z, KMOD_NONE, Key('z', 0x2C)},
      {"Space", SDL_SCANCODE_SPACE, KMOD_NONE, Key(' ', 0x39)},
      {"Esc", SDL_SCANCODE_ESCAPE, KMOD_NONE, Key(27, 0x01)},
      {"Enter", SDL_SCANCODE_RETURN, KMOD_NONE, Key(13, 0x1C)},
      {"Backspace", SDL_SCANCODE_BACKSPACE, KMOD_NONE, Key(8, 0x0E)},
      {"Tab", SDL_SCANCODE_TAB, KMOD_NONE, Key(9, 0x0F)},
      {"Shift+Tab", SDL_SCANCODE_TAB, KMOD_LSHIFT, Key(0, 0x0F)},
      {"`", SDL_SCANCODE_GRAVE, KMOD_NONE, Key('`', 0x29)},
      {"\\", SDL_SCANCODE_BACKSLASH, KMOD_NONE, Key('\\', 0x2B)},
      {"ISO # key", SDL_SCANCODE_NONUSHASH, KMOD_NONE, Key('\\', 0x2B)},
      {"ISO 102nd key", SDL_SCANCODE_NONUSBACKSLASH, KMOD_NONE, Key('\\', 0x56)},
      {"/", SDL_SCANCODE_SLASH, KMOD_NONE, Key('/', 0x35)},
      {"Up", SDL_SCANCODE_UP, KMOD_NONE, Key(0, 0x48)},
      {"Ctrl+Up", SDL_SCANCODE_UP, KMOD_LCTRL, Key(0, 0x8D)},
      {"Alt+Up", SDL_SCANCODE_UP, KMOD_LALT, Key(0, 0x98)},
      {"Ctrl+Left", SDL_SCANCODE_LEFT, KMOD_RCTRL, Key(0, 0x73)},
      {"Home", SDL_SCANCODE_HOME, KMOD_NONE, Key(0, 0x47)},
      {"PageDown", SDL_SCANCODE_PAGEDOWN, KMOD_NONE, Key(0, 0x51)},
      {"Delete", SDL_SCANCODE_DELETE, KMOD_NONE, Key(0, 0x53)},
      {"F1", SDL_SCANCODE_F1, KMOD_NONE, Key(0, 0x3B)},
      {"F10", SDL_SCANCODE_F10, KMOD_NONE, Key(0, 0x44)},
      {"F11", SDL_SCANCODE_F11, KMOD_NONE, Key(0, 0x85)},
      {"F12", SDL_SCANCODE_F12, KMOD_NONE, Key(0, 0x86)},
      {"Shift+F1", SDL_SCANCODE_F1, KMOD_LSHIFT, Key(0, 0x54)},
      {"Alt+F5", SDL_SCANCODE_F5, KMOD_LALT, Key(0, 0x6C)},
      {"keypad 8, NumLock on", SDL_SCANCODE_KP_8, KMOD_NUM, Key('8', 0x48)},
      {"keypad 8, NumLock off", SDL_SCANCODE_KP_8, KMOD_NONE, Key(0, 0x48)},
      {"Shift+keypad 8, NumLock off", SDL_SCANCODE_KP_8, KMOD_LSHIFT, Key('8', 0x48)},
      {"Shift+keypad 8, NumLock on", SDL_SCANCODE_KP_8, KMOD_NUM | KMOD_LSHIFT, Key(0, 0x48)},
      {"keypad 0, NumLock on", SDL_SCANCODE_KP_0, KMOD_NUM, Key('0', 0x52)},
      {"keypad 0, NumLock off", SDL_SCANCODE_KP_0, KMOD_NONE, Key(0, 0x52)},
      {"keypad 1, NumLock on", SDL_SCANCODE_KP_1, KMOD_NUM, Key('1', 0x4F)},
      {"keypad 9, NumLock off", SDL_SCANCODE_KP_9, KMOD_NONE, Key(0, 0x49)},
      {"keypad 5, NumLock off", SDL_SCANCODE_KP_5, KMOD_NONE, Key(0, 0x4C)},
      {"keypad ., NumLock on", SDL_SCANCODE_KP_PERIOD, KMOD_NUM, Key('.', 0x53)},
      {"keypad ., NumLock off", SDL_SCANCODE_KP_PERIOD, KMOD_NONE, Key(0, 0x53)},
      {"keypad *", SDL_SCANCODE_KP_MULTIPLY, KMOD_NONE, Key('*', 0x37)},
      {"keypad -", SDL_SCANCODE_KP_MINUS, KMOD_NUM, Key('-', 0x4A)},
      {"keypad +", SDL_SCANCODE_KP_PLUS, KMOD_NONE, Key('+', 0x4E)},
      {"keypad /", SDL_SCANCODE_KP_DIVIDE, KMOD_NONE, Key('/', 0x35)},
      {"keypad Enter", SDL_SCANCODE_KP_ENTER, KMOD_NONE, Key(13, 0x1C)},
      {"Ctrl+keypad 8", SDL_SCANCODE_KP_8, KMOD_LCTRL, Key(0, 0x8D)},
      {"Pause/Break", SDL_SCANCODE_PAUSE, KMOD_NONE, kBreak},
      {"Ctrl+Break", SDL_SCANCODE_PAUSE, KMOD_LCTRL, kBreak},
      {"Ctrl+C", SDL_SCANCODE_C, KMOD_LCTRL, kBreak},
      {"Ctrl+ScrollLock", SDL_SCANCODE_SCROLLLOCK, KMOD_RCTRL, kBreak},
      {"Ctrl+PrintScreen", SDL_SCANCODE_PRINTSCREEN, KMOD_LCTRL, Key(0, 0x72)},
      {"PrintScreen", SDL_SCANCODE_PRINTSCREEN, KMOD_NONE, std::nullopt},
      {"ScrollLock", SDL_SCANCODE_SCROLLLOCK, KMOD_NONE, std::nullopt},
      {"left Shift alone", SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, std::nullopt},
      {"NumLock", SDL_SCANCODE_NUMLOCKCLEAR, KMOD_NUM, std::nullopt},
      {"a key the PC lacks", SDL_SCANCODE_VOLUMEUP, KMOD_NONE, std::nullopt},
      {"the Windows key", SDL_SCANCODE_LGUI, KMOD_LGUI, std::nullopt},
  };
  for (const KeyCase& c : cases) {
    Push(SDL_KEYDOWN, c.code, c.mod);
    Push(SDL_KEYUP, c.code, c.mod);
    std::vector<PcInput> expected;
    if (c.expected) expected.push_back(*c.expected);
    const std::vector<PcInput> got = Drain();
    EXPECT_EQ(Describe(got), Describe(expected)) << c.name;
  }
}

TEST_F(SdlEvents, AltWithKeypadDigitsTypesTheCodeWhenAltIsLetGo) {
  Push(SDL_KEYDOWN, SDL_SCANCODE_LALT, KMOD_LALT);
  for (const SDL_Scancode digit : {SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_3, SDL_SCANCODE_KP_0}) {
    Push(SDL_KEYDOWN, digit, KMOD_LALT | KMOD_NUM);
    Push(SDL_KEYUP, digit, KMOD_LALT | KMOD_NUM);
  }
  Push(SDL_KEYUP, SDL_SCANCODE_LALT, KMOD_NUM);
  EXPECT_EQ(Describe(Drain()), Describe({Key(130, 0)}));  // 130: é in code page 437
}

TEST(ScreenshotKey, IsCtrlF5AndNothingElse) {
  struct Case {
    SDL_Scancode code;
    Uint16 mod;
    bool screenshot;
  };
  const Case cases[] = {
      {SDL_SCANCODE_F5, KMOD_LCTRL, true},
      {SDL_SCANCODE_F5, KMOD_RCTRL, true},
      {SDL_SCANCODE_F5, KMOD_LCTRL | KMOD_LSHIFT, true},
      {SDL_SCANCODE_F5, KMOD_NONE, false},
      {SDL_SCANCODE_F5, KMOD_LCTRL | KMOD_LALT, false},
      {SDL_SCANCODE_F6, KMOD_LCTRL, false},
  };
  for (const Case& c : cases) {
    SDL_Keysym key{};
    key.scancode = c.code;
    key.mod = c.mod;
    EXPECT_EQ(host::IsScreenshotKey(key), c.screenshot)
        << SDL_GetScancodeName(c.code) << " with modifiers " << std::hex << c.mod;
  }
}

}  // namespace
