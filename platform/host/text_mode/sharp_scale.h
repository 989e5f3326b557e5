// The picture scaled to the size it is shown at as the best emulators do it
// ("sharp bilinear"): enlarged by a whole number, each pixel a block, then
// smoothly to the final size, so that no pixel is dropped nor drawn wider
// than its neighbours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace host {

// A blend's weights are in 256ths.
inline constexpr int kBlendWhole = 256;

// Where one shown pixel takes its colour from along one axis: the picture's
// pixel `first`, blended with the next one by `next_weight` 256ths.
struct SharpTap {
  int first = 0;
  int next_weight = 0;
  friend bool operator==(const SharpTap&, const SharpTap&) = default;
};

// The whole-number enlargement for a scale of shown/picture pixels: the
// scale's own whole part from 2x up; 2 between 1x and 2x, where enlarging by
// 1 would blend every pixel (a plain smooth scale) and by more would bring
// back strokes 1 and 2 pixels wide by turns; 1 below 1x, where no pixel can
// keep a shown pixel of its own, a plain smooth scale.
int SharpPrescale(int picture, int shown);

// The taps of each of `shown` pixels showing `picture` pixels along an axis.
std::vector<SharpTap> SharpTaps(int picture, int shown);

// A span of shown pixels along one axis, [begin, end).
struct ShownSpan {
  int begin = 0;
  int end = 0;
};

class SharpScaler {
 public:
  // Pictures of picture_width x picture_height shown as shown_width x shown_height.
  SharpScaler(int picture_width, int picture_height, int shown_width, int shown_height);

  int ShownWidth() const { return int(columns_.size()); }
  int ShownHeight() const { return int(rows_.size()); }

  // The shown columns or rows that take any colour from the picture's
  // columns or rows [begin, end).
  ShownSpan ColumnsOf(int begin, int end) const { return Touching(columns_, begin, end); }
  ShownSpan RowsOf(int begin, int end) const { return Touching(rows_, begin, end); }

  // The shown pixels of columns x rows from the picture (RGBA row by row),
  // as RGBA, each shown row `out_stride` bytes after the last in `out`.
  void Scale(std::span<const std::uint8_t> picture, ShownSpan x, ShownSpan y,
             std::span<std::uint8_t> out, std::size_t out_stride) const;

 private:
  static ShownSpan Touching(const std::vector<SharpTap>& taps, int begin, int end);

  int picture_width_;
  std::vector<SharpTap> columns_;
  std::vector<SharpTap> rows_;
  mutable std::vector<std::uint8_t> line_;  // a picture row blended between two
};

}  // namespace host
