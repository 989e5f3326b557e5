// The window's picture: a 4:3 fit centred in any window, whole-number scales
// that step down when the window is too small for them.
#include "platform/host/window/window_layout.h"

#include <gtest/gtest.h>

namespace {

using host::PictureRect;
using host::PictureScale;
using host::Rect;
using host::Size;

constexpr Size kPicture{720, 400};

std::string Describe(const Rect& r) {
  return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) +
         "+" + std::to_string(r.y);
}

TEST(PictureRect, FitsAtFourByThreeOrScalesByWholeNumbers) {
  struct Case {
    std::optional<int> factor;
    Size window;
    Rect expected;
  };
  const Case cases[] = {
      {std::nullopt, {1440, 1080}, {0, 0, 1440, 1080}},
      {std::nullopt, {1920, 1080}, {240, 0, 1440, 1080}},  // bars left and right
      {std::nullopt, {800, 1000}, {0, 200, 800, 600}},     // bars above and below
      {std::nullopt, {720, 400}, {93, 0, 533, 400}},
      {1, {720, 400}, {0, 0, 720, 400}},
      {2, {1440, 800}, {0, 0, 1440, 800}},
      {2, {1600, 900}, {80, 50, 1440, 800}},
      {3, {1600, 900}, {80, 50, 1440, 800}},  // 3 does not fit: 2 does
      {2, {700, 300}, {-10, -50, 720, 400}},  // never below 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(PictureRect(PictureScale{c.factor}, kPicture, c.window)),
              Describe(c.expected))
        << "factor " << c.factor.value_or(0) << " in " << c.window.width << "x" << c.window.height;
  }
}

TEST(InitialWindowSize, IsAbout1440x1080AtFourByThreeWithinTheDisplay) {
  struct Case {
    std::optional<int> factor;
    std::optional<Size> usable;
    Size expected;
  };
  const Case cases[] = {
      {std::nullopt, Size{2560, 1400}, {1440, 1080}},
      {std::nullopt, Size{1920, 1040}, {1248, 936}},  // 90% of the height
      {std::nullopt, Size{1280, 1024}, {1152, 864}},  // 90% of the width
      {std::nullopt, Size{200, 150}, {320, 240}},     // never smaller than this
      {2, Size{1920, 1040}, {1440, 800}},             // as asked
      {2, Size{1280, 1024}, {720, 400}},              // 2 would open off the display
      {8, Size{1600, 1200}, {1440, 800}},             // the most that fits
      {3, Size{200, 150}, {720, 400}},                // never below 1
      {3, std::nullopt, {2160, 1200}},                // no edges known to keep within
      {std::nullopt, std::nullopt, {921, 690}},
  };
  for (const Case& c : cases) {
    const Size size = host::InitialWindowSize(PictureScale{c.factor}, kPicture, c.usable);
    const Size usable = c.usable.value_or(Size{});
    EXPECT_EQ(size, c.expected) << "on " << usable.width << "x" << usable.height << ": "
                                << size.width << "x" << size.height;
  }
}

}  // namespace
