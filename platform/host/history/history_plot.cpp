// Drawing the history's chart in pixels, its text in the VGA's own font.
#include "platform/host/history/history_plot.h"

#include <algorithm>
#include <cmath>
#include <string>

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
constexpr Rgb kBothEars{0x55, 0xFF, 0x55};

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
    // Clipping here lets Fill, Line and Text be given shapes that lie partly outside the picture.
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
  // A line `thick` pixels across.
  void Line(int x0, int y0, int x1, int y1, Rgb rgb, int thick) {
    // One step for each pixel of the longer side. The minimum of 1 avoids dividing by zero when
    // both ends are the same point.
    const int steps = std::max({std::abs(x1 - x0), std::abs(y1 - y0), 1});
    for (int i = 0; i <= steps; ++i) {
      // Integer division gives the points between: from (0, 0) to (4, 2) the dots are (0, 0), (1,
      // 0), (2, 1), (3, 1) and (4, 2).
      const int x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
      Fill(x - thick / 2, y - thick / 2, thick, thick, rgb);
    }
  }
  // Text of code page 437 characters (ASCII here) in 9 by 16 cells, its top left at x, y.
  void Text(int x, int y, std::string_view text, Rgb rgb) {
    for (const char c : text) {
      // The cast keeps characters above 127 from becoming negative indexes where char is signed.
      const Glyph& glyph = kVgaFont[static_cast<unsigned char>(c)];
      for (int row = 0; row < kGlyphRows; ++row) {
        for (int col = 0; col < 8; ++col) {
          // Bit 7 is the leftmost pixel. Only 8 of the cell's 9 columns are drawn; the ninth stays
          // as the gap between characters.
          if ((glyph[std::size_t(row)] >> (7 - col)) & 1) Dot(x + col, y + row, rgb);
        }
      }
      x += kCellWidth;
    }
  }
  // Moves the pixels out, so nothing may be drawn on the canvas afterwards.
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
constexpr int kPlotRows = 8;

// Draws one direction's panel: the axes, then the grid and dates, and the results last so that
// they lie on top. All the shown series share one scale in each direction. Every series passed in
// must hold at least one run, and every run a result, because both are read unchecked.
void DrawPanel(Canvas& canvas, int top, KeptDirection direction, std::span<const Series> series) {
  canvas.Text(kCellWidth, top,
              direction == KeptDirection::Rising ? "Rising sweep: the highest tone heard (Hz)"
                                                 : "Falling sweep: the lowest tone heard (Hz)",
              kTitle);
  const int plot_top = top + kCellHeight + kCellHeight / 2;
  // With cells 16 pixels high, the plot runs from top + 24 to top + 144, and the dates go below
  // it.
  const int plot_bottom = plot_top + kPlotRows * kCellHeight - kCellHeight / 2;
  std::vector<const Series*> shown;
  for (const Series& s : series) {
    if (s.direction == direction) shown.push_back(&s);
  }
  canvas.Line(kPlotLeft, plot_top, kPlotLeft, plot_bottom, kAxis, 1);
  canvas.Line(kPlotLeft, plot_bottom, kPlotRight, plot_bottom, kAxis, 1);
  if (shown.empty()) {
    canvas.Text(kPlotLeft + 2 * kCellWidth, (plot_top + plot_bottom) / 2 - kCellHeight / 2,
                "no runs", kAxis);
    return;
  }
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
  const int step = NiceStep(std::max(high - low, 1));
  // Rounds outwards to whole steps, then adds a step where a result would lie on the edge. Results
  // from 14000 to 17000 have a step of 1000 and get an axis from 13000 to 18000.
  int axis_low = low / step * step, axis_high = (high + step - 1) / step * step;
  // Keeps y_of from dividing by zero. A lone result of 15000 has a step of 1 and ends up with an
  // axis from 14999 to 15001.
  if (axis_high == axis_low) axis_high += step;
  // The second test keeps the axis from going below zero.
  if (axis_low == low && axis_low >= step) axis_low -= step;
  if (axis_high == high) axis_high += step;
  const auto y_of = [&](int hz) {
    // Subtracted because y grows downwards: axis_low falls on plot_bottom and axis_high on
    // plot_top.
    return plot_bottom - int(std::lround(double(hz - axis_low) * (plot_bottom - plot_top) /
                                         (axis_high - axis_low)));
  };
  for (int hz = axis_low; hz <= axis_high; hz += step) {
    const int y = y_of(hz);
    for (int x = kPlotLeft + 2; x < kPlotRight; x += 4) canvas.Dot(x, y, kAxis);
    const std::string label = std::to_string(hz);
    canvas.Text(kPlotLeft - kCellWidth / 2 - TextWidth(label), y - kCellHeight / 2, label, kLabel);
  }
  // Time across, a day either side of a single moment.
  const auto from = first == last ? first - std::chrono::days(1) : first;
  const auto to = first == last ? last + std::chrono::days(1) : last;
  constexpr int kMargin = 2 * kCellWidth;
  const auto x_of = [&](std::chrono::sys_seconds time) {
    // The division needs to later than from, which the widening above ensures; a lone moment lands
    // in the middle. The margin keeps the squares of the first and last runs clear of the plot's
    // ends.
    return kPlotLeft + kMargin +
           int(double((time - from).count()) * (kPlotRight - kPlotLeft - 2 * kMargin) /
               double((to - from).count()));
  };
  const int date_y = plot_bottom + 4;
  for (const auto at : {from, from + (to - from) / 2, to}) {
    const int x = x_of(at);
    canvas.Line(x, plot_bottom, x, plot_bottom + 2, kAxis, 1);
    // Within two days the times tell the runs apart.
    const std::string date = to - from <= std::chrono::days(2) ? DateTimeText(at) : DateText(at);
    // Centred under its tick, but held inside the picture at either end.
    canvas.Text(
        std::clamp(x - TextWidth(date) / 2, kPlotLeft + 2, kPictureWidth - TextWidth(date) - 2),
        date_y, date, kLabel);
  }
  for (const Series* s : shown) {
    const Rgb colour = ColourOf(s->ear);
    // Starts at 1 to join each run to the one before it, so a single run gets only its square. The
    // runs must already be in time order, or the line would double back.
    for (std::size_t i = 1; i < s->runs.size(); ++i) {
      canvas.Line(x_of(s->runs[i - 1]->time), y_of(*s->runs[i - 1]->result_hz),
                  x_of(s->runs[i]->time), y_of(*s->runs[i]->result_hz), colour, 2);
    }
    for (const KeptRun* run : s->runs) {
      // The offset of 3 centres the 7-pixel square on the result.
      canvas.Fill(x_of(run->time) - 3, y_of(*run->result_hz) - 3, 7, 7, colour);
    }
  }
}

}  // namespace

Picture DrawHistory(std::span<const Series> series) {
  Canvas canvas;
  // Must come first: it covers everything, and it makes every pixel opaque.
  canvas.Fill(0, 0, kPictureWidth, kPictureHeight, kBackground);
  canvas.Text(kCellWidth, 0, "tonalux: results over time", kTitle);
  // The legend, on the title's row: a square of each ear's colour.
  int x = kPictureWidth - kCellWidth;
  // Laid out from the right edge leftwards, so the legend reads in the reverse of this order.
  for (const KeptEar ear : {KeptEar::Both, KeptEar::Right, KeptEar::Left}) {
    const std::string name = NameOf(ear);
    x -= TextWidth(name);
    canvas.Text(x, 0, name, kLabel);
    x -= 2 * kCellWidth;
    canvas.Fill(x + 1, 4, 9, 9, ColourOf(ear));
    x -= kCellWidth;
  }
  // The panels start at 24 and 208. The first one's dates end at 188, which leaves a gap above the
  // second title.
  DrawPanel(canvas, kCellHeight + kCellHeight / 2, KeptDirection::Rising, series);
  DrawPanel(canvas, 13 * kCellHeight, KeptDirection::Falling, series);
  std::size_t runs = 0;
  for (const Series& s : series) runs += s.runs.size();
  const std::string footnote =
      std::to_string(runs) + (runs == 1 ? " run" : " runs") + ", dates in UTC";
  canvas.Text(kPictureWidth - kCellWidth - TextWidth(footnote), kPictureHeight - kCellHeight,
              footnote, kAxis);
  return canvas.Take();
}

}  // namespace host
