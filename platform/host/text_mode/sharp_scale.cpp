// Sharp bilinear scaling, one axis at a time: a shown pixel whose centre
// falls well inside a picture pixel (inside its block after the enlargement)
// is that pixel's colour exactly; one near a border blends the two pixels
// as a smooth scale of the enlarged picture would.
#include "platform/host/text_mode/sharp_scale.h"

#include <algorithm>
#include <cmath>

namespace host {

namespace {

constexpr int kBytesPerPixel = 4;

// (a * (256 - w) + b * w) / 256, rounded.
std::uint8_t Blend(std::uint8_t a, std::uint8_t b, int weight) {
  return std::uint8_t((a * (kBlendWhole - weight) + b * weight + kBlendWhole / 2) / kBlendWhole);
}

}  // namespace

int SharpPrescale(int picture, int shown) {
  if (shown <= picture || picture <= 0) return 1;
  return std::max(2, shown / picture);
}

std::vector<SharpTap> SharpTaps(int picture, int shown) {
  std::vector<SharpTap> taps(std::size_t(std::max(0, shown)));
  if (picture <= 0) return taps;
  const double prescale = SharpPrescale(picture, shown);
  const double inner = 0.5 - 0.5 / prescale;  // half the block's part of one colour
  for (int j = 0; j < shown; ++j) {
    // The shown pixel's centre in picture pixels, and how far it lies from
    // its picture pixel's centre.
    const double at = (j + 0.5) * picture / shown;
    const double pixel = std::floor(at);
    const double from_centre = at - pixel - 0.5;
    const double past_block = from_centre - std::clamp(from_centre, -inner, inner);
    // Where a smooth scale of the enlarged picture samples, in picture
    // pixels, from the centre of pixel 0.
    const double sample = pixel + past_block * prescale;
    const double first = std::floor(sample);
    int weight = int(std::lround((sample - first) * kBlendWhole));
    int index = int(first);
    if (weight == kBlendWhole) {
      ++index;
      weight = 0;
    }
    if (index < 0) {
      index = 0;
      weight = 0;
    }
    if (index >= picture - 1) {
      index = picture - 1;
      weight = 0;
    }
    taps[std::size_t(j)] = {index, weight};
  }
  return taps;
}

SharpScaler::SharpScaler(int picture_width, int picture_height, int shown_width, int shown_height)
    : picture_width_(picture_width),
      columns_(SharpTaps(picture_width, shown_width)),
      rows_(SharpTaps(picture_height, shown_height)),
      line_(std::size_t(std::max(0, picture_width)) * kBytesPerPixel) {}

ShownSpan SharpScaler::Touching(const std::vector<SharpTap>& taps, int begin, int end) {
  // The taps only grow along the axis.
  const auto last_used = [](const SharpTap& tap) { return tap.first + (tap.next_weight ? 1 : 0); };
  const auto from = std::find_if(taps.begin(), taps.end(),
                                 [&](const SharpTap& tap) { return last_used(tap) >= begin; });
  const auto to =
      std::find_if(from, taps.end(), [&](const SharpTap& tap) { return tap.first >= end; });
  return {int(from - taps.begin()), int(to - taps.begin())};
}

void SharpScaler::Scale(std::span<const std::uint8_t> picture, ShownSpan x, ShownSpan y,
                        std::span<std::uint8_t> out, std::size_t out_stride) const {
  const std::size_t row_bytes = std::size_t(picture_width_) * kBytesPerPixel;
  const std::size_t out_bytes = std::size_t(std::max(0, x.end - x.begin)) * kBytesPerPixel;
  for (int row = y.begin; row < y.end; ++row) {
    const SharpTap tap = rows_[std::size_t(row)];
    // Most shown rows repeat the one above them: a copy, not a scale.
    if (row > y.begin && tap == rows_[std::size_t(row - 1)]) {
      std::uint8_t* to = out.data() + std::size_t(row - y.begin) * out_stride;
      std::copy_n(to - out_stride, out_bytes, to);
      continue;
    }
    const std::uint8_t* line = picture.data() + std::size_t(tap.first) * row_bytes;
    if (tap.next_weight != 0) {
      const std::uint8_t* next = line + row_bytes;
      for (std::size_t i = 0; i < row_bytes; ++i) {
        line_[i] = Blend(line[i], next[i], tap.next_weight);
      }
      line = line_.data();
    }
    std::uint8_t* to = out.data() + std::size_t(row - y.begin) * out_stride;
    for (int column = x.begin; column < x.end; ++column, to += kBytesPerPixel) {
      const SharpTap across = columns_[std::size_t(column)];
      const std::uint8_t* from = line + std::size_t(across.first) * kBytesPerPixel;
      if (across.next_weight == 0) {
        std::copy_n(from, kBytesPerPixel, to);
      } else {
        for (int c = 0; c < kBytesPerPixel; ++c) {
          to[c] = Blend(from[c], from[c + kBytesPerPixel], across.next_weight);
        }
      }
    }
  }
}

}  // namespace host
