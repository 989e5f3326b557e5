// Drawing the difference between two frames.
#include "platform/host/terminal/renderer.h"

#include "platform/host/core/cp437.h"

namespace host {

void Renderer::Resize(int cols, int rows) {
  if (cols == cols_ && rows == rows_) return;
  cols_ = cols;
  rows_ = rows;
  Invalidate();
}

void Renderer::Invalidate() {
  whole_ = true;
  for (auto& cell : drawn_) cell.reset();
  sgr_.reset();
  at_.reset();
  cursor_shown_.reset();
}

void Renderer::MoveTo(std::string& out, int col, int row) {
  if (at_ == std::pair{col, row}) return;
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
  at_ = {col, row};
}

void Renderer::Select(std::string& out, const CellLook& look) {
  if (sgr_ == look) return;
  out += SgrFor(look, mode_);
  sgr_ = look;
}

std::string Renderer::Draw(const Screen& frame) {
  std::string cells;
  if (whole_) cells += "\x1b[0m\x1b[2J";
  const bool too_small = cols_ < kSmallestTerminal.cols || rows_ < kSmallestTerminal.rows;
  const int shown_rows = std::min(machine::kRows, too_small ? rows_ - 1 : rows_);
  const int shown_cols = std::min(machine::kColumns, cols_);
  for (int row = 1; row <= shown_rows; ++row) {
    for (int col = 1; col <= shown_cols; ++col) {
      const std::size_t i = machine::CellIndex(col - 1, row - 1);
      const Word cell = frame.cells[i];
      const Drawn now{Cp437Glyph(Byte(cell)), LookOf(Byte(cell >> 8), frame.palette, frame.blink)};
      if (drawn_[i] == now) continue;
      MoveTo(cells, col, row);
      Select(cells, now.look);
      AppendUtf8(cells, now.glyph);
      drawn_[i] = now;
      // At the right edge the terminal's cursor waits to wrap: its place is unsure.
      if (col == cols_) {
        at_.reset();
      } else {
        at_ = {col + 1, row};
      }
    }
  }
  if (too_small && whole_ && rows_ >= 1) {
    MoveTo(cells, 1, rows_);
    cells += "\x1b[0;7m";
    cells += std::string(kTooSmallNotice.substr(0, std::size_t(std::max(cols_ - 1, 0))));
    cells += "\x1b[0m";
    sgr_.reset();
    at_.reset();
  }
  whole_ = false;

  const bool cursor_on =
      frame.cursor_visible && frame.cursor_row <= shown_rows && frame.cursor_col <= shown_cols;
  std::string out;
  if (!cells.empty() && cursor_shown_ != false) {
    out += "\x1b[?25l";  // no cursor flickers across the cells being drawn
    cursor_shown_ = false;
  }
  out += cells;
  if (cursor_on) {
    MoveTo(out, frame.cursor_col, frame.cursor_row);
    if (cursor_shown_ != true) out += "\x1b[?25h";
    cursor_shown_ = true;
  } else if (cursor_shown_ != false) {
    out += "\x1b[?25l";
    cursor_shown_ = false;
  }
  return out;
}

}  // namespace host
