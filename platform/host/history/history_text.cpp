// Drawing the history as text: columns padded by code points, charts in braille.
#include "platform/host/history/history_text.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "platform/host/core/messages.h"
#include "platform/host/core/utf8.h"

namespace host {

namespace {

constexpr std::size_t kVerdictColumns = 28;
constexpr int kLabelColumns = 8;

// The columns a character takes in a terminal: two for the wide ones (CJK,
// most emoji), none for a combining mark, as the C library's Unicode tables
// say whatever the user's locale.
int CharColumns(char32_t code) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  if (code < 0x7F) return 1;
  if (utf8 == locale_t(0)) return 1;
  const locale_t before = uselocale(utf8);
  const int width = wcwidth(wchar_t(code));
  uselocale(before);
  return width < 0 ? 1 : width;
}

// Columns a text takes (the texts here are escaped, so printable).
std::size_t Columns(std::string_view text) {
  std::size_t columns = 0;
  while (!text.empty()) {
    const Utf8Step step = DecodeUtf8(text);
    columns += std::size_t(step.result == Utf8Step::Result::Char ? CharColumns(step.code) : 1);
    text.remove_prefix(step.length);
  }
  return columns;
}

std::string Padded(std::string text, std::size_t columns) {
  const std::size_t have = Columns(text);
  if (have < columns) text.append(columns - have, ' ');
  return text;
}

std::string RightAligned(const std::string& text, std::size_t columns) {
  const std::size_t have = Columns(text);
  return have < columns ? std::string(columns - have, ' ') + text : text;
}

// The text cut to the columns at a whole character, "..." marking the cut.
std::string CutTo(std::string_view text, std::size_t columns) {
  if (Columns(text) <= columns) return std::string(text);
  std::string out;
  std::size_t used = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = DecodeUtf8(text.substr(at));
    const std::size_t width = Columns(text.substr(at, step.length));
    if (used + width + 3 > columns) break;
    out.append(text.substr(at, step.length));
    at += step.length;
    used += width;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + "...";
}

// The escaped text: a record's text must not act on the terminal, nor turn
// the table's line around (Escaped writes the bidirectional controls as
// escapes too).
std::string Printable(std::string_view text) { return Escaped(text); }

// A record's own text, safe for the terminal: its first sentence.
std::string VerdictText(std::string_view verdict, std::size_t columns) {
  const std::size_t stop = verdict.find(". ");
  if (stop != std::string_view::npos) verdict = verdict.substr(0, stop + 1);
  return CutTo(Printable(verdict), std::min(columns, kVerdictColumns));
}

std::string HostText(const std::string& host) {
  for (const char* known : {"terminal", "window", "headless", "page"}) {
    if (host == known) return host;
  }
  return host.empty() ? "-" : CutTo(Printable(host), 8);
}

std::string Hz(int hz) { return std::to_string(hz) + " Hz"; }

std::string SignedHz(int hz) { return (hz > 0 ? "+" : "") + std::to_string(hz) + " Hz"; }

// ------------------------------------------------------------ the chart

// Braille cells: each a 2 by 4 grid of dots.
class DotGrid {
 public:
  DotGrid(int cells_across, int cells_down)
      : across_(cells_across), down_(cells_down), bits_(std::size_t(across_ * down_), 0) {}
  int DotsAcross() const { return across_ * 2; }
  int DotsDown() const { return down_ * 4; }
  void Set(int x, int y) {
    if (x < 0 || y < 0 || x >= DotsAcross() || y >= DotsDown()) return;
    static constexpr std::array<std::array<unsigned, 4>, 2> kBit{
        {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}}};
    bits_[std::size_t((y / 4) * across_ + x / 2)] |= kBit[std::size_t(x % 2)][std::size_t(y % 4)];
  }
  // A straight line between two dots, both ends drawn.
  void Line(int x0, int y0, int x1, int y1) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    for (int err = dx + dy;;) {
      Set(x0, y0);
      if (x0 == x1 && y0 == y1) return;
      const int twice = 2 * err;
      if (twice >= dy) {
        err += dy;
        x0 += sx;
      }
      if (twice <= dx) {
        err += dx;
        y0 += sy;
      }
    }
  }
  // A row of cells; an empty cell is a space.
  std::string Row(int row) const {
    std::string text;
    for (int col = 0; col < across_; ++col) {
      const unsigned bits = bits_[std::size_t(row * across_ + col)];
      if (bits == 0) {
        text += ' ';
      } else {
        AppendUtf8(text, char32_t(0x2800 + bits));
      }
    }
    return text;
  }

 private:
  int across_, down_;
  std::vector<unsigned> bits_;
};

}  // namespace

std::string DateTimeText(std::chrono::sys_seconds time) {
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{time - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                int(clock.minutes().count()));
  return text;
}

std::string DateText(std::chrono::sys_seconds time) { return DateTimeText(time).substr(0, 10); }

std::string RunTable(std::span<const KeptRun> runs) {
  std::string out = "Date              Host      Ear    Sweep        Hz  Verdict\n";
  for (const KeptRun& run : runs) {
    if (!run.result_hz) continue;
    // A result of more digits than the column pushes the verdict on, never into it.
    std::string row = Padded(DateTimeText(run.time), 18) + Padded(HostText(run.host), 10) +
                      Padded(NameOf(run.ear), 7) + Padded(NameOf(*run.direction), 9) +
                      RightAligned(std::to_string(*run.result_hz), 5) + "  ";
    const std::size_t used = Columns(row);
    out += row + VerdictText(run.verdict, kHistoryColumns > used ? kHistoryColumns - used : 0);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += '\n';
  }
  return out;
}

std::string SummaryTable(std::span<const Series> series) {
  std::string out = "Ear    Sweep    Runs  Latest    Median of 5  Change in a year\n";
  for (const Series& s : series) {
    std::string change = "-";
    if (s.change_hz) change = SignedHz(*s.change_hz) + " since " + DateText(*s.change_since);
    out += Padded(NameOf(s.ear), 7) + Padded(NameOf(s.direction), 7) +
           RightAligned(std::to_string(s.runs.size()), 6) + "  " +
           Padded(RightAligned(Hz(s.latest_hz), 8), 10) +
           Padded(RightAligned(Hz(s.median_hz), 8), 13) + change + "\n";
  }
  return out;
}

std::string ChartText(std::span<const Series> series) {
  std::string out;
  for (const KeptDirection direction : {KeptDirection::Rising, KeptDirection::Falling}) {
    std::vector<const Series*> shown;
    for (const Series& s : series) {
      if (s.direction == direction) shown.push_back(&s);
    }
    if (shown.empty()) continue;
    auto first = shown.front()->runs.front()->time, last = first;
    int low = *shown.front()->runs.front()->result_hz, high = low;
    for (const Series* s : shown) {
      for (const KeptRun* run : s->runs) {
        first = std::min(first, run->time);
        last = std::max(last, run->time);
        low = std::min(low, *run->result_hz);
        high = std::max(high, *run->result_hz);
      }
    }
    if (low == high) {
      low = std::max(0, low - 1);
      high = high + 1;
    }
    if (!out.empty()) out += '\n';
    out +=
        std::string(direction == KeptDirection::Rising ? "Rising sweep: the highest tone heard, "
                                                       : "Falling sweep: the lowest tone heard, ") +
        std::to_string(low) + " to " + std::to_string(high) + " Hz\n";
    const auto span = (last - first).count();
    for (const Series* s : shown) {
      DotGrid grid(kChartColumns, kChartRowsPerEar);
      const auto x_of = [&](const KeptRun& run) {
        if (span == 0) return grid.DotsAcross() / 2;
        return int((run.time - first).count() * (grid.DotsAcross() - 1) / span);
      };
      const auto y_of = [&](const KeptRun& run) {
        const long long from_top = (long long)(high - *run.result_hz) * (grid.DotsDown() - 1);
        return int((from_top + (high - low) / 2) / (high - low));
      };
      for (std::size_t i = 0; i < s->runs.size(); ++i) {
        const KeptRun& run = *s->runs[i];
        if (i == 0) {
          grid.Set(x_of(run), y_of(run));
        } else {
          const KeptRun& before = *s->runs[i - 1];
          grid.Line(x_of(before), y_of(before), x_of(run), y_of(run));
        }
      }
      for (int row = 0; row < kChartRowsPerEar; ++row) {
        std::string line =
            Padded(row == 0 ? NameOf(s->ear) : "", kLabelColumns - 1) + "|" + grid.Row(row);
        if (row == 0) line += " " + Hz(s->latest_hz);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
      }
    }
    out += std::string(kLabelColumns - 1, ' ') + "+" + std::string(kChartColumns, '-') + "\n";
    // Runs of one day are told apart by their times.
    const bool one_day = DateText(first) == DateText(last);
    const std::string from = one_day ? DateTimeText(first) : DateText(first);
    const std::string to = one_day ? DateTimeText(last).substr(11) : DateText(last);
    std::string dates = std::string(kLabelColumns, ' ') + from;
    if (to != from) dates += RightAligned(to, std::size_t(kChartColumns) - Columns(from));
    out += dates + "\n";
  }
  return out;
}

}  // namespace host
