// Drawing the history's chart in pixels, its text in the VGA's own font.
#include "platform/host/history/history_plot.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <optional>
#include <string>

#include "platform/host/core/messages.h"
#include "platform/host/history/history_check_ups.h"
#include "platform/host/history/history_text.h"
#include "platform/host/text_mode/vga_font.h"
#include "platform/machine/video.h"

namespace host {

namespace {

using machine::Rgb;

// The PC's own colours: the program's blue, its yellow, the greys and an ear each.
constexpr Rgb kBackground{0x00, 0x00, 0xFF};
constexpr Rgb kTitle{0xFF, 0xFF, 0x55};
constexpr Rgb kAxis{0xAA, 0xAA, 0xAA};
constexpr Rgb kLabel{0xFF, 0xFF, 0xFF};
constexpr Rgb kLeftEar{0x55, 0xFF, 0xFF};
constexpr Rgb kRightEar{0xFF, 0x55, 0x55};
// Magenta, not green: green and cyan are one grey when printed.
constexpr Rgb kBothEars{0xFF, 0x55, 0xFF};

Rgb ColourOf(KeptEar ear) {
  switch (ear) {
    case KeptEar::Left: return kLeftEar;
    case KeptEar::Right: return kRightEar;
    case KeptEar::Both: break;
  }
  return kBothEars;
}

class Canvas {
 public:
  Canvas() { picture_.rgba.resize(kPictureBytes); }
  void Dot(int x, int y, Rgb rgb) {
    if (x < 0 || y < 0 || x >= kPictureWidth || y >= kPictureHeight) return;
    std::uint8_t* pixel =
        &picture_.rgba[std::size_t(y * kPictureWidth + x) * kPictureBytesPerPixel];
    pixel[0] = rgb.r;
    pixel[1] = rgb.g;
    pixel[2] = rgb.b;
    pixel[3] = 0xFF;
  }
  void Fill(int x, int y, int width, int height, Rgb rgb) {
    for (int row = y; row < y + height; ++row) {
      for (int col = x; col < x + width; ++col) Dot(col, row, rgb);
    }
  }
  // A rectangle's outline, a pixel wide.
  void Frame(int x, int y, int width, int height, Rgb rgb) {
    Fill(x, y, width, 1, rgb);
    Fill(x, y + height - 1, width, 1, rgb);
    Fill(x, y, 1, height, rgb);
    Fill(x + width - 1, y, 1, height, rgb);
  }
  // A line `thick` pixels across.
  void Line(int x0, int y0, int x1, int y1, Rgb rgb, int thick) {
    const int steps = std::max({std::abs(x1 - x0), std::abs(y1 - y0), 1});
    for (int i = 0; i <= steps; ++i) {
      const int x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
      Fill(x - thick / 2, y - thick / 2, thick, thick, rgb);
    }
  }
  // Text of code page 437 characters (ASCII here) in 9 by 16 cells, its top left at x, y.
  void Text(int x, int y, std::string_view text, Rgb rgb) {
    for (const char c : text) {
      const Glyph& glyph = kVgaFont[static_cast<unsigned char>(c)];
      for (int row = 0; row < kGlyphRows; ++row) {
        for (int col = 0; col < 8; ++col) {
          if ((glyph[std::size_t(row)] >> (7 - col)) & 1) Dot(x + col, y + row, rgb);
        }
      }
      x += kCellWidth;
    }
  }
  // Each ear's own marker, so that a picture printed in grey still tells
  // them apart: a ring for the left, a square for the right, a triangle for
  // both. Not counted: a cross.
  void Marker(int x, int y, KeptEar ear, Rgb rgb, bool counted) {
    if (!counted) {
      Line(x - 4, y - 4, x + 4, y + 4, rgb, 2);
      Line(x - 4, y + 4, x + 4, y - 4, rgb, 2);
      return;
    }
    switch (ear) {
      case KeptEar::Left:
        for (int dy = -5; dy <= 5; ++dy) {
          for (int dx = -5; dx <= 5; ++dx) {
            const int r2 = dx * dx + dy * dy;
            if (r2 <= 25 && r2 >= 9) Dot(x + dx, y + dy, rgb);
          }
        }
        return;
      case KeptEar::Right: Fill(x - 4, y - 4, 9, 9, rgb); return;
      case KeptEar::Both:
        for (int row = 0; row <= 9; ++row) Fill(x - row / 2, y - 5 + row, row + 1, 1, rgb);
        return;
    }
  }
  Picture Take() { return std::move(picture_); }

 private:
  Picture picture_;
};

int TextWidth(std::string_view text) { return int(text.size()) * kCellWidth; }

// A step of 1, 2 or 5 times a power of ten that cuts the range into a few parts.
int NiceStep(int range) {
  constexpr int kParts = 4;
  int step = 1;
  for (;;) {
    // Tries 1, 2, 5, 10, 20, 50 and so on until four steps cover the range. For 130 it gives 50,
    // because 4 * 20 is only 80.
    for (const int factor : {1, 2, 5}) {
      if (step * factor * kParts >= range) return step * factor;
    }
    step *= 10;
  }
}

// The plot's area inside a panel, in pixels.
constexpr int kPlotLeft = 8 * kCellWidth;
constexpr int kPlotRight = kPictureWidth - 2 * kCellWidth;
constexpr int kPlotHeight = 110;
constexpr int kPanelHeight = 156;  // its title, the plot and its dates
constexpr int kMargin = 2 * kCellWidth;

struct TimeAxis {
  std::chrono::sys_seconds from, to;
  int X(std::chrono::sys_seconds time) const {
    return kPlotLeft + kMargin +
           int(double((time - from).count()) * (kPlotRight - kPlotLeft - 2 * kMargin) /
               double((to - from).count()));
  }
};

void DrawScaled(Canvas& canvas, std::span<const Series* const> shown,
                std::span<const CheckUpGroup* const> check_ups, const TimeAxis& time, int plot_top,
                int plot_bottom, int low, int high);

// A check-up's ears drawn beside each other at its time.
int EarOffset(KeptEar ear) {
  switch (ear) {
    case KeptEar::Left: return -6;
    case KeptEar::Right: return 6;
    case KeptEar::Both: break;
  }
  return 0;
}

void DrawPanel(Canvas& canvas, int top, KeptDirection direction, const History& history,
               const TimeAxis& time) {
  canvas.Text(kCellWidth, top,
              direction == KeptDirection::Rising ? "Rising sweep: the highest tone heard (Hz)"
                                                 : "Falling sweep: the lowest tone heard (Hz)",
              kTitle);
  const int plot_top = top + kCellHeight + 4;
  const int plot_bottom = plot_top + kPlotHeight;
  std::vector<const Series*> shown;
  for (const Series& s : history.series) {
    if (s.direction == direction) shown.push_back(&s);
  }
  // A check-up's runs are rising sweeps: its ears are drawn with them.
  std::vector<const CheckUpGroup*> check_ups;
  for (const CheckUpGroup& group : history.check_ups) {
    const auto& ears = group.check_up->ears;
    if (direction == KeptDirection::Rising &&
        std::any_of(ears.begin(), ears.end(), [](const auto& ear) { return ear.median_hz; })) {
      check_ups.push_back(&group);
    }
  }
  canvas.Line(kPlotLeft, plot_top, kPlotLeft, plot_bottom, kAxis, 1);
  canvas.Line(kPlotLeft, plot_bottom, kPlotRight, plot_bottom, kAxis, 1);
  // The same dates under both panels: one axis of time.
  const int date_y = plot_bottom + 4;
  const std::array<std::chrono::sys_seconds, 3> ticks{
      time.from, time.from + (time.to - time.from) / 2, time.to};
  const std::vector<std::string> labels = TimeLabels(ticks);
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    const int x = time.X(ticks[i]);
    canvas.Line(x, plot_bottom, x, plot_bottom + 2, kAxis, 1);
    const std::string& date = labels[i];
    canvas.Text(
        std::clamp(x - TextWidth(date) / 2, kPlotLeft + 2, kPictureWidth - TextWidth(date) - 2),
        date_y, date, kLabel);
  }
  if (shown.empty() && check_ups.empty()) {
    canvas.Text(kPlotLeft + 2 * kCellWidth, (plot_top + plot_bottom) / 2 - kCellHeight / 2,
                "no runs", kAxis);
    return;
  }
  // The scale is the counted runs'; one that does not count (a sweep that
  // played to its end) is drawn at the edge it lies beyond.
  std::optional<int> low, high;
  for (const Series* s : shown) {
    for (const KeptRun* run : s->runs) {
      if (!Counts(*run) && s->counted.size() > 0) continue;
      low = std::min(low.value_or(*run->result_hz), *run->result_hz);
      high = std::max(high.value_or(*run->result_hz), *run->result_hz);
    }
  }
  for (const CheckUpGroup* group : check_ups) {
    for (const KeptCheckUp::EarResult& ear : group->check_up->ears) {
      if (!ear.median_hz) continue;
      for (const double hz : ear.runs_hz) {
        low = std::min(low.value_or(WholeHz(hz)), WholeHz(hz));
        high = std::max(high.value_or(WholeHz(hz)), WholeHz(hz));
      }
    }
  }
  if (!low) {
    low = *shown.front()->runs.front()->result_hz;
    high = low;
  }
  DrawScaled(canvas, shown, check_ups, time, plot_top, plot_bottom, *low, *high);
}

void DrawScaled(Canvas& canvas, std::span<const Series* const> shown,
                std::span<const CheckUpGroup* const> check_ups, const TimeAxis& time, int plot_top,
                int plot_bottom, int low, int high) {
  const int step = NiceStep(std::max(high - low, 1));
  int axis_low = low / step * step, axis_high = (high + step - 1) / step * step;
  if (axis_high == axis_low) axis_high += step;
  if (axis_low == low && axis_low >= step) axis_low -= step;
  if (axis_high == high) axis_high += step;
  const auto y_of = [&](int hz) {
    hz = std::clamp(hz, axis_low, axis_high);
    return plot_bottom - int(std::lround(double(hz - axis_low) * (plot_bottom - plot_top) /
                                         (axis_high - axis_low)));
  };
  for (int hz = axis_low; hz <= axis_high; hz += step) {
    const int y = y_of(hz);
    for (int x = kPlotLeft + 2; x < kPlotRight; x += 4) canvas.Dot(x, y, kAxis);
    const std::string label = std::to_string(hz);
    canvas.Text(kPlotLeft - kCellWidth / 2 - TextWidth(label), y - kCellHeight / 2, label, kLabel);
  }
  for (const Series* s : shown) {
    const Rgb colour = ColourOf(s->ear);
    for (std::size_t i = 1; i < s->counted.size(); ++i) {
      canvas.Line(time.X(s->counted[i - 1]->time), y_of(*s->counted[i - 1]->result_hz),
                  time.X(s->counted[i]->time), y_of(*s->counted[i]->result_hz), colour, 2);
    }
    for (const KeptRun* run : s->runs) {
      canvas.Marker(time.X(run->time), y_of(*run->result_hz), s->ear, colour, Counts(*run));
    }
  }
  // Each ear of a check-up: its runs' reach as a bar, its median as the
  // ear's marker in a yellow frame; grey, unframed, where it is no whole result.
  for (const CheckUpGroup* group : check_ups) {
    const KeptCheckUp& c = *group->check_up;
    const bool whole = WholeResult(c);
    for (const KeptCheckUp::EarResult& ear : c.ears) {
      if (!ear.median_hz) continue;
      const int x = time.X(c.time) + EarOffset(ear.ear);
      const Rgb colour = whole ? ColourOf(ear.ear) : kAxis;
      const auto [least, most] = std::minmax_element(ear.runs_hz.begin(), ear.runs_hz.end());
      if (least != ear.runs_hz.end()) {
        canvas.Line(x, y_of(WholeHz(*least)), x, y_of(WholeHz(*most)), colour, 1);
      }
      const int y = y_of(WholeHz(*ear.median_hz));
      if (whole) canvas.Frame(x - 7, y - 7, 15, 15, kTitle);
      canvas.Marker(x, y, ear.ear, colour, true);
    }
  }
  // With more than one setup in the panel, each line ends in its setup's number.
  bool setups = false;
  for (const Series* s : shown) setups = setups || s->setup != shown.front()->setup;
  if (!setups) return;
  for (const Series* s : shown) {
    if (s->counted.empty()) continue;
    const KeptRun& last = *s->counted.back();
    canvas.Text(time.X(last.time) + 6, y_of(*last.result_hz) - kCellHeight,
                std::to_string(s->setup + 1), ColourOf(s->ear));
  }
}

}  // namespace

Picture DrawHistory(const History& history) {
  Canvas canvas;
  canvas.Fill(0, 0, kPictureWidth, kPictureHeight, kBackground);
  canvas.Text(kCellWidth, 0, "tonalux: results over time", kTitle);
  // The legend, on the title's row: each ear's marker in its colour.
  int x = kPictureWidth - kCellWidth;
  if (!history.check_ups.empty()) {
    x -= TextWidth("check-up");
    canvas.Text(x, 0, "check-up", kLabel);
    x -= kCellWidth + 6;
    canvas.Frame(x - 7, 1, 15, 15, kTitle);
    x -= 2 * kCellWidth;
  }
  for (const KeptEar ear : {KeptEar::Both, KeptEar::Right, KeptEar::Left}) {
    const std::string name = NameOf(ear);
    x -= TextWidth(name);
    canvas.Text(x, 0, name, kLabel);
    x -= kCellWidth + 6;
    canvas.Marker(x, 8, ear, ColourOf(ear), true);
    x -= 2 * kCellWidth;
  }
  std::optional<std::chrono::sys_seconds> first, last;
  std::size_t shown = 0, not_counted = 0;
  for (const Series& s : history.series) {
    for (const KeptRun* run : s.runs) {
      first = first ? std::min(*first, run->time) : run->time;
      last = last ? std::max(*last, run->time) : run->time;
      ++shown;
      not_counted += !Counts(*run);
    }
  }
  std::size_t whole_check_ups = 0;
  for (const CheckUpGroup& group : history.check_ups) {
    first = first ? std::min(*first, group.check_up->time) : group.check_up->time;
    last = last ? std::max(*last, group.check_up->time) : group.check_up->time;
    whole_check_ups += WholeResult(*group.check_up);
  }
  // A day either side of a single moment.
  const auto now = first.value_or(std::chrono::sys_seconds{});
  TimeAxis time{first == last ? now - std::chrono::days(1) : *first,
                first == last ? now + std::chrono::days(1) : *last};
  const int top = kCellHeight + 4;
  DrawPanel(canvas, top, KeptDirection::Rising, history, time);
  DrawPanel(canvas, top + kPanelHeight, KeptDirection::Falling, history, time);
  // The conditions under the chart: what each setup is, at what level and
  // tone; a level and tone that every setup shares said once.
  std::vector<std::size_t> used;
  for (std::size_t i = 0; i < history.setups.size(); ++i) {
    const bool drawn = std::any_of(history.series.begin(), history.series.end(),
                                   [i](const Series& s) { return s.setup == i; }) ||
                       std::any_of(history.check_ups.begin(), history.check_ups.end(),
                                   [i](const CheckUpGroup& group) { return group.setup == i; });
    if (drawn) used.push_back(i);
  }
  bool shared = !used.empty();
  for (const std::size_t i : used) {
    shared =
        shared && history.setups[i].level_and_tone == history.setups[used.front()].level_and_tone;
  }
  const auto fitted = [](std::string line) {
    line = Escaped(line);
    constexpr std::size_t kRow = machine::kColumns - 2;
    return line.size() > kRow ? line.substr(0, kRow - 3) + "..." : line;
  };
  std::vector<std::string> lines;
  if (shared) {
    std::string all = history.setups[used.front()].level_and_tone;
    all.front() = char(std::toupper(static_cast<unsigned char>(all.front())));
    lines.push_back(fitted(all + (used.size() > 1 ? " in every setup." : ".")));
  }
  for (const std::size_t i : used) {
    const SetupGroup& group = history.setups[i];
    lines.push_back(fitted("Setup " + std::to_string(i + 1) + ": " +
                           (shared ? group.output : group.description)));
  }
  constexpr std::size_t kConditionRows = 3;
  if (lines.size() > kConditionRows) {
    const std::size_t more = lines.size() - (kConditionRows - 1);
    lines.resize(kConditionRows - 1);
    lines.push_back("and " + std::to_string(more) + " more (--history lists them all)");
  }
  int y = top + 2 * kPanelHeight + 2;
  for (const std::string& line : lines) {
    canvas.Text(kCellWidth, y, line, kLabel);
    y += kCellHeight;
  }
  std::string footnote = std::to_string(shown) + (history.check_ups.empty() ? "" : " single") +
                         (shown == 1 ? " run" : " runs");
  if (!history.check_ups.empty()) {
    const std::size_t n = history.check_ups.size();
    footnote += ", " + std::to_string(n) + (n == 1 ? " check-up" : " check-ups") + " (" +
                std::to_string(whole_check_ups) + " whole)";
  }
  if (not_counted > 0) footnote += ", x: " + std::to_string(not_counted) + " not counted";
  // Within the picture's row: the words on time shortened where the rest is long.
  const std::string offset = first ? " (" + OffsetText(*last) + ")" : "";
  const std::string times = ", times in local time" + offset;
  footnote += footnote.size() + times.size() <= std::size_t(machine::kColumns - 2)
                  ? times
                  : ", local time" + offset;
  canvas.Text(kPictureWidth - kCellWidth - TextWidth(footnote), kPictureHeight - kCellHeight,
              footnote, kAxis);
  return canvas.Take();
}

}  // namespace host
