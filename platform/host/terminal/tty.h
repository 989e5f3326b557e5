// The user's terminal: raw mode and the alternate screen, each undone on
// every way out, and the few questions the host asks of it.
#pragma once

#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Its writes to the terminal: a terminal that has gone takes nothing more.
#include "platform/host/outputs/write_all.h"

namespace host {

struct TerminalSize {
  int cols = 0;
  int rows = 0;
};

// The PC's 80 columns and all but its last row, which on a normal run holds
// nothing but a wipe's blank line: the size of most terminals' first window.
inline constexpr TerminalSize kSmallestTerminal{80, 24};

// Why the terminal cannot be used, or nothing when it can.
std::optional<std::string> TerminalRefusal(int in_fd, int out_fd, const char* term);

std::optional<TerminalSize> QueryTerminalSize(int fd);

// Raw mode for as long as it lives; the terminal's own mode comes back after,
// with keys typed since the last read left for the shell. Both classes
// register their undoing in TerminalUndo, which a fatal signal also runs.
class RawMode {
 public:
  explicit RawMode(int fd);
  ~RawMode() { Leave(); }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  void Enter();
  // Raw again, entered or not: after a stop that the host could not see,
  // the shell has put its own mode in place.
  void Retake();
  void Leave();

 private:
  int fd_;
  termios saved_{};
  int undo_ = -1;
};

// The program's own screen for as long as it lives; the user's screen, with
// its scrollback, cursor and colours, comes back after.
class AlternateScreen {
 public:
  explicit AlternateScreen(int fd) : fd_(fd) { Enter(); }
  ~AlternateScreen() { Leave(); }
  AlternateScreen(const AlternateScreen&) = delete;
  AlternateScreen& operator=(const AlternateScreen&) = delete;
  void Enter();
  // On the program's screen again with the cursor hidden, entered or not.
  void Retake();
  void Leave();

 private:
  int fd_;
  int undo_ = -1;
};

// The cursor's place as the terminal reports it (1-based column and row), and
// any bytes that arrived before the report, which are keys typed ahead.
struct CursorReport {
  std::optional<std::pair<int, int>> place;
  std::string typed_ahead;
};
CursorReport QueryCursorPlace(int in_fd, int out_fd, std::chrono::milliseconds timeout);

// A cursor position report, ESC [ row ; col R, at the start of the bytes:
// the place (column, row) and the report's length. A report whose numbers
// are out of range has its length and no place; bytes that are no report yet
// give nothing.
struct ParsedReport {
  std::optional<std::pair<int, int>> place;
  std::size_t length = 0;
};
std::optional<ParsedReport> ParseCursorReport(std::string_view bytes);

}  // namespace host
