// Reading a sweep's announcement and result from the rows of the display.
#include "platform/host/core/shown_result.h"

#include <algorithm>
#include <charconv>

namespace host {

namespace {

constexpr std::string_view kAnnouncementStart = "Beginning Test at ";
constexpr std::string_view kAnnouncementMiddle = " Hz (Ending at ";
constexpr std::string_view kResultStart = "You ended at ";

// Takes a whole number (a sign allowed) off the front of the text.
std::optional<int> TakeNumber(std::string_view& text) {
  int value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return std::nullopt;
  text.remove_prefix(std::size_t(stop - text.data()));
  return value;
}

bool TakePrefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

bool OnlyBlanks(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

std::string_view CutBlanks(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// A row's characters, 0-based, from a cell reader.
template <typename CharAt>
std::string RowOf(int row, const CharAt& char_at) {
  std::string text(machine::kColumns, ' ');
  for (int col = 0; col < machine::kColumns; ++col) text[col] = char(char_at(col, row));
  return text;
}

}  // namespace

std::optional<Announcement> ReadAnnouncement(std::string_view row) {
  if (!TakePrefix(row, kAnnouncementStart)) return std::nullopt;
  const auto first = TakeNumber(row);
  if (!first || !TakePrefix(row, kAnnouncementMiddle)) return std::nullopt;
  const auto last = TakeNumber(row);
  if (!last) return std::nullopt;
  // The falling sweep names the unit of its last tone, the rising one does not.
  if (!TakePrefix(row, ")") && !TakePrefix(row, " Hz)")) return std::nullopt;
  if (!OnlyBlanks(row)) return std::nullopt;
  return Announcement{*first, *last};
}

std::optional<int> ReadResult(std::string_view row) {
  if (!TakePrefix(row, kResultStart)) return std::nullopt;
  const auto figure = TakeNumber(row);
  if (!figure || !OnlyBlanks(row)) return std::nullopt;
  return figure;
}

// The most rows a verdict takes.
constexpr int kVerdictRows = 3;

template <typename CharAt>
void ResultWatch::Look(machine::Nanos at, bool blink, const CharAt& char_at) {
  const bool programs_screen = !blink;
  if (shown_) {
    // The closing wipe clears the result's row before the verdict's.
    if (verdict_done_ || !programs_screen || !ReadResult(RowOf(sweep_row_ + 1, char_at))) {
      verdict_done_ = true;
      return;
    }
    // Rows up to a blank one or the closing wait's spinner, a lone character.
    std::vector<std::string> rows;
    for (int row = sweep_row_ + 2; row < std::min(sweep_row_ + 2 + kVerdictRows, machine::kRows);
         ++row) {
      const std::string whole = RowOf(row, char_at);
      const std::string_view text = CutBlanks(whole);
      if (text.size() <= 1) break;
      rows.emplace_back(text);
    }
    shown_->verdict = std::move(rows);
    return;
  }
  if (sweep_) {
    if (!programs_screen || sweep_row_ + 1 >= machine::kRows) return;
    const std::string text = RowOf(sweep_row_ + 1, char_at);
    if (const auto figure = ReadResult(text)) {
      shown_ = ShownResult{*sweep_, sweep_seen_, *figure, std::string(CutBlanks(text)), at, {}};
    }
    return;
  }
  // Only a row that begins as an announcement is read whole: a look costs a
  // cell a row.
  for (int row = 0; row < machine::kRows; ++row) {
    std::optional<Announcement> found;
    if (char_at(0, row) == Byte(kAnnouncementStart.front())) {
      found = ReadAnnouncement(RowOf(row, char_at));
    }
    if (found && !announced_[row] && looked_ && programs_screen) {
      sweep_ = found;
      sweep_row_ = row;
      sweep_seen_ = at;
      return;
    }
    announced_[row] = found.has_value();
  }
  looked_ = true;
}

void ResultWatch::Look(const Screen& screen) {
  Look(screen.at, screen.blink,
       [&screen](int col, int row) { return screen.Char(col + 1, row + 1); });
}

void ResultWatch::LookAtPc(machine::Nanos now) {
  Look(now, machine::Pc().adapter.blink,
       [](int col, int row) { return Byte(machine::ScreenCell(col, row)); });
}

}  // namespace host
