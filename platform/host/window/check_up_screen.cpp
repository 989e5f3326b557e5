// The check-up's picture: a title bar, what was said (from the top, the
// oldest scrolled away), the question, and the keys.
#include "platform/host/window/check_up_screen.h"

#include <algorithm>
#include <string_view>

#include "platform/host/core/cp437.h"
#include "platform/machine/video.h"

namespace host {

namespace {

constexpr Byte kTitleAttr = 0x1F;     // bright white on blue
constexpr Byte kTextAttr = 0x07;      // grey on black
constexpr Byte kHeadingAttr = 0x0E;   // yellow: a step begins
constexpr Byte kQuestionAttr = 0x0F;  // bright white
constexpr Byte kResultAttr = 0x0B;    // bright cyan
constexpr Byte kKeysAttr = 0x70;      // black on grey
constexpr int kMargin = 2;            // the column text starts at
constexpr int kWidth = machine::kColumns - 2 * (kMargin - 1);
constexpr int kFirstTextRow = 3, kLastTextRow = 21, kQuestionRow = 23, kKeysRow = 25;
constexpr std::size_t kKeptLines = kLastTextRow - kFirstTextRow + 1;

constexpr std::string_view kTitle = "tonalux check-up";
constexpr std::string_view kKeys =
    "Space: heard / it stopped   L R B N: step 1   1 2 3: step 2   Esc: leave";

void Put(Screen& screen, int col, int row, std::string_view text, Byte attr) {
  for (const char ch : text) {
    if (col > machine::kColumns) break;
    screen.cells[machine::CellIndex(col - 1, row - 1)] = Word(Byte(ch) | Word(attr) << 8);
    ++col;
  }
}

void Fill(Screen& screen, int row, Byte attr) {
  Put(screen, 1, row, std::string(machine::kColumns, ' '), attr);
}

Byte AttrOf(std::string_view line) {
  if (line.starts_with("Step ") || line.starts_with("The check-up")) return kHeadingAttr;
  // The result, an ear a line.
  for (const std::string_view ear : {"left: ", "right: ", "both: "}) {
    if (line.starts_with(ear)) return kResultAttr;
  }
  return kTextAttr;
}

std::string Cp437Of(std::string_view utf8) {
  return Cp437FromUtf8(utf8).value_or(std::string(utf8.size(), '?'));
}

}  // namespace

void CheckUpPage::Add(std::string text, Byte attr) {
  lines_.push_back({std::move(text), attr});
  while (lines_.size() > kKeptLines) lines_.pop_front();
}

void CheckUpPage::Say(const std::string& text) {
  const Byte attr = question_.empty() ? AttrOf(text) : kTextAttr;
  std::string_view rest = text;
  for (std::size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
    std::string line = question_ + Cp437Of(rest.substr(0, end));
    question_.clear();
    rest.remove_prefix(end + 1);
    // A long line wraps at a space where it has one.
    while (line.size() > std::size_t(kWidth)) {
      std::size_t cut = line.rfind(' ', kWidth);
      if (cut == std::string::npos || cut == 0) cut = kWidth;
      Add(line.substr(0, cut), attr);
      line.erase(0, line[cut] == ' ' ? cut + 1 : cut);
    }
    Add(std::move(line), attr);
  }
  question_ += Cp437Of(rest);
  if (question_.size() > std::size_t(kWidth)) question_.resize(kWidth);
}

Screen CheckUpPage::Draw() const {
  Screen screen;
  screen.palette = machine::kDefaultPalette;
  screen.blink = true;
  for (int row = 1; row <= machine::kRows; ++row) Fill(screen, row, kTextAttr);
  Fill(screen, 1, kTitleAttr);
  Put(screen, int(machine::kColumns - kTitle.size()) / 2 + 1, 1, kTitle, kTitleAttr);
  int row = kFirstTextRow;
  for (const Line& line : lines_) Put(screen, kMargin, row++, line.text, line.attr);
  Put(screen, kMargin, kQuestionRow, question_, kQuestionAttr);
  Fill(screen, kKeysRow, kKeysAttr);
  Put(screen, int(machine::kColumns - kKeys.size()) / 2 + 1, kKeysRow, kKeys, kKeysAttr);
  screen.cursor_visible = !question_.empty();
  screen.cursor_col = std::min(kMargin + int(question_.size()), int(machine::kColumns));
  screen.cursor_row = kQuestionRow;
  return screen;
}

}  // namespace host
