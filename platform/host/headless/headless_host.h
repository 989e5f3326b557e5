// The headless host: a virtual clock, a scripted keyboard, snapshots of the
// screen and a log of what the speaker plays. A run never waits for real time.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/machine.h"

namespace host {

using machine::Nanos;

inline constexpr Nanos kNanosPerMs = 1000000;

struct ScriptedKey {
  Nanos at = 0;
  machine::PcKey key;
  bool is_break = false;  // the Break key, rather than a key in the buffer
};

struct HeadlessConfig {
  machine::BootConfig boot;
  std::vector<ScriptedKey> keys;  // in order of time
  std::vector<Nanos> snapshots;   // any order
  Nanos time_limit = 3600000 * kNanosPerMs;
  Nanos port_read_cost = 1000;
};

// The display as the user would see it at one moment.
struct Screen {
  Nanos at = 0;
  std::array<Word, machine::kColumns * machine::kRows> cells{};  // character | attribute << 8
  int cursor_col = 1;                                            // screen places, 1-based
  int cursor_row = 1;
  bool cursor_visible = true;
  bool blink = true;
  std::array<Byte, 16> palette{};

  Byte Char(int col, int row) const { return Byte(cells[Index(col, row)]); }
  Byte Attr(int col, int row) const { return Byte(cells[Index(col, row)] >> 8); }
  // The row's characters as they are stored, code page 437.
  std::string RowText(int row) const;

 private:
  static std::size_t Index(int col, int row) {
    return std::size_t((row - 1) * machine::kColumns + (col - 1));
  }
};

// The PC's display now.
Screen CaptureScreen(Nanos at);

enum class HostStop { None, OutOfKeys, TimeLimit };

struct HeadlessResult {
  std::optional<int> exit_code;  // none when the host ended the run
  std::string report;
  HostStop stop = HostStop::None;
  Nanos end = 0;
  std::vector<Screen> snapshots;  // in order of time
  Screen final_screen;
  std::vector<machine::SpeakerEvent> tones;
};

HeadlessResult RunHeadless(const HeadlessConfig& config, const std::function<void()>& program);

}  // namespace host
