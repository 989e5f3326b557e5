// Draws the PC's display in a terminal: each cell's code page 437 glyph in the
// adapter's colours, only the cells that changed since the last drawing, all
// of one drawing in one string.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/core/screen_capture.h"
#include "platform/host/terminal/colors.h"
#include "platform/host/terminal/tty.h"

namespace host {

class Renderer {
 public:
  explicit Renderer(ColorMode mode) : mode_(mode) {}

  // The terminal's size; a change redraws everything.
  void Resize(int cols, int rows);
  // Forgets what the terminal shows, so the next drawing is whole.
  void Invalidate();
  // The bytes that bring the terminal from the last drawing to this frame;
  // empty when nothing changed.
  std::string Draw(const Screen& frame);

  // Below kSmallestTerminal.
  static constexpr std::string_view kTooSmallNotice = "tonalux needs 80x24: enlarge the terminal";

 private:
  struct Drawn {
    char32_t glyph;
    CellLook look;
    friend bool operator==(const Drawn&, const Drawn&) = default;
  };
  void MoveTo(std::string& out, int col, int row);
  void Select(std::string& out, const CellLook& look);

  ColorMode mode_;
  int cols_ = machine::kColumns;
  int rows_ = machine::kRows;
  bool whole_ = true;
  std::vector<std::optional<Drawn>> drawn_ =
      std::vector<std::optional<Drawn>>(machine::kColumns * machine::kRows);
  std::optional<CellLook> sgr_;
  std::optional<std::pair<int, int>> at_;  // where the terminal's cursor is, 1-based
  std::optional<bool> cursor_shown_;
};

}  // namespace host
