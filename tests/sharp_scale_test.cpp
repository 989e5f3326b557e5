// Sharp bilinear scaling: at every size a picture is shown at, from below 1x
// to far above, no picture pixel is lost: each keeps a shown pixel of its
// own colour where its centre is shown, and whole-number scales blend nothing.
#include "platform/host/text_mode/sharp_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using host::SharpScaler;
using host::SharpTaps;

struct AxisCase {
  int picture;
  int shown;
};

// The page's and the window's sizes: a phone upright at 3 device pixels to
// the CSS pixel (1170 of 720, 877 of 400), the window's 4:3 fit in a
// 1024x768 display (921 of 720, 690 of 400), a desktop at 1.25, the whole
// numbers and far above.
constexpr AxisCase kScalesUp[] = {{720, 1170}, {400, 877},  {720, 921},  {400, 690},
                                  {720, 1229}, {400, 1080}, {720, 1439}, {720, 1440},
                                  {400, 1200}, {720, 720},  {9, 2000}};

// What a picture pixel gives, in 256ths, to each of the shown pixels.
std::vector<int> Shares(const std::vector<host::SharpTap>& taps, int pixel) {
  std::vector<int> given;
  for (const host::SharpTap& tap : taps) {
    given.push_back(tap.first == pixel       ? 256 - tap.next_weight
                    : tap.first + 1 == pixel ? tap.next_weight
                                             : 0);
  }
  return given;
}

// Where a picture pixel's centre is shown, the shown pixel is mostly that
// pixel's colour (nearest neighbour gives it whole, a plain smooth scale as
// little as 61%); and each pixel's stroke is as wide as the next within half
// a shown pixel (nearest neighbour: 1 and 2 pixels by turns at 1.28x).
TEST(SharpTaps, EachPixelIsMostlyItsOwnWhereItsCentreIsAndStrokesAreEven) {
  for (const AxisCase& axis : kScalesUp) {
    const std::vector<host::SharpTap> taps = SharpTaps(axis.picture, axis.shown);
    ASSERT_EQ(int(taps.size()), axis.shown);
    int least_own = 256, narrowest = 1 << 30, widest = 0;
    for (int i = 0; i < axis.picture; ++i) {
      const std::vector<int> given = Shares(taps, i);
      // The shown pixel under the picture pixel's centre.
      const int at = int((2LL * i + 1) * axis.shown / (2LL * axis.picture));
      least_own = std::min(least_own, given[std::size_t(at)]);
      if (i == 0 || i == axis.picture - 1) continue;  // the edges have no neighbour to share with
      int width = 0;
      for (const int share : given) width += share;
      narrowest = std::min(narrowest, width);
      widest = std::max(widest, width);
    }
    const std::string which =
        std::to_string(axis.picture) + " shown as " + std::to_string(axis.shown);
    EXPECT_GE(least_own, 256 * 7 / 10) << which;
    EXPECT_LE(widest - narrowest, 256 / 2) << which;
  }
}

TEST(SharpTaps, WholeNumberScalesRepeatEachPixelAndBlendNothing) {
  for (const int factor : {1, 2, 3, 4}) {
    const std::vector<host::SharpTap> taps = SharpTaps(400, 400 * factor);
    for (int j = 0; j < 400 * factor; ++j) {
      EXPECT_EQ(taps[std::size_t(j)], (host::SharpTap{j / factor, 0})) << factor << "x at " << j;
    }
  }
}

// Between the blocks the step is smooth and never goes back: a shown pixel
// takes from the same or later picture pixels than the one before it, and
// the blend between two pixels is less than two shown pixels wide.
TEST(SharpTaps, BlendsOnlyWhereTwoPixelsMeetAndNeverGoesBack) {
  for (const AxisCase& axis : kScalesUp) {
    const std::vector<host::SharpTap> taps = SharpTaps(axis.picture, axis.shown);
    int went_back = 0, widest_blend = 0, blend = 0;
    for (std::size_t j = 0; j < taps.size(); ++j) {
      const host::SharpTap tap = taps[j];
      if (j > 0) {
        const host::SharpTap last = taps[j - 1];
        if (tap.first * 256 + tap.next_weight < last.first * 256 + last.next_weight) ++went_back;
        blend = tap.next_weight != 0 && last.next_weight != 0 && tap.first == last.first ? blend + 1
                : tap.next_weight != 0                                                   ? 1
                                                                                         : 0;
      }
      widest_blend = std::max(widest_blend, blend);
    }
    EXPECT_EQ(went_back, 0) << axis.picture << " shown as " << axis.shown;
    EXPECT_LE(widest_blend, 2) << axis.picture << " shown as " << axis.shown;
  }
}

// Below 1x no pixel can keep a shown pixel of its own, but none is dropped:
// each still gives a share to some shown pixel (nearest neighbour dropped
// whole columns: "Nol a nedical device!").
TEST(SharpTaps, BelowOneToOneEveryPixelStillGivesAShare) {
  for (const AxisCase axis : {AxisCase{720, 390}, AxisCase{720, 600}, AxisCase{400, 292}}) {
    std::vector<int> share(std::size_t(axis.picture), 0);
    for (const host::SharpTap& tap : SharpTaps(axis.picture, axis.shown)) {
      share[std::size_t(tap.first)] += 256 - tap.next_weight;
      if (tap.first + 1 < axis.picture) share[std::size_t(tap.first + 1)] += tap.next_weight;
    }
    int dropped = 0;
    for (const int given : share) dropped += given == 0 ? 1 : 0;
    EXPECT_EQ(dropped, 0) << axis.picture << " shown as " << axis.shown;
  }
}

// A part scaled alone is what the whole picture's scale holds there, the
// columns and rows that take from the part found by the scaler.
TEST(SharpScaler, APartScaledAloneMatchesTheWholeScale) {
  constexpr int kWidth = 90, kHeight = 50;
  std::vector<std::uint8_t> picture(std::size_t(kWidth) * kHeight * 4);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = std::uint8_t(i * 37 % 251);
  const SharpScaler scaler(kWidth, kHeight, 131, 77);
  const int width = scaler.ShownWidth(), height = scaler.ShownHeight();
  std::vector<std::uint8_t> whole(std::size_t(width) * height * 4);
  scaler.Scale(picture, {0, width}, {0, height}, whole, std::size_t(width) * 4);
  // A part changes; only the shown pixels the scaler names may differ.
  std::vector<std::uint8_t> changed = picture;
  for (int y = 20; y < 30; ++y) {
    for (int x = 40; x < 45; ++x) changed[(std::size_t(y) * kWidth + x) * 4] ^= 0xFF;
  }
  const host::ShownSpan columns = scaler.ColumnsOf(40, 45), rows = scaler.RowsOf(20, 30);
  std::vector<std::uint8_t> redrawn(std::size_t(width) * height * 4);
  scaler.Scale(changed, {0, width}, {0, height}, redrawn, std::size_t(width) * 4);
  std::vector<std::uint8_t> patched = whole;
  const std::size_t stride = std::size_t(width) * 4;
  scaler.Scale(changed, columns, rows,
               std::span(patched).subspan(rows.begin * stride + columns.begin * 4), stride);
  EXPECT_TRUE(patched == redrawn);
  EXPECT_FALSE(whole == redrawn);
}

}  // namespace
