// The window's display under SDL's offscreen driver: what it presents, read
// back from the renderer, is the picture it was given, scaled without blur.
#include "platform/host/window/window_display.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

using host::PictureScale;
using host::ReadBack;
using host::Size;
using host::WindowDisplay;

constexpr Size kPicture{720, 400};
constexpr host::Rect kWhole{0, 0, kPicture.width, kPicture.height};

std::unique_ptr<WindowDisplay> OpenOffscreen(PictureScale scale) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  auto opened = WindowDisplay::Open("tonalux test", kPicture, scale, ReadBack::On);
  if (const auto* error = std::get_if<std::string>(&opened)) {
    ADD_FAILURE() << *error;
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<WindowDisplay>>(opened));
}

// A picture whose every pixel differs from its neighbours.
std::vector<std::uint8_t> Pattern() {
  std::vector<std::uint8_t> rgba(std::size_t(kPicture.width) * kPicture.height * 4);
  for (int y = 0; y < kPicture.height; ++y) {
    for (int x = 0; x < kPicture.width; ++x) {
      std::uint8_t* p = &rgba[(std::size_t(y) * kPicture.width + x) * 4];
      p[0] = std::uint8_t(x * 7);
      p[1] = std::uint8_t(y * 13);
      p[2] = std::uint8_t((x + y) % 2 == 0 ? 0xFF : 0x00);
      p[3] = 0xFF;
    }
  }
  return rgba;
}

TEST(WindowDisplay, PresentsThePictureAsGivenAtScaleOne) {
  const auto display = OpenOffscreen(PictureScale{1});
  ASSERT_NE(display, nullptr);
  ASSERT_EQ(display->Drawable(), kPicture);
  const std::vector<std::uint8_t> picture = Pattern();
  display->Show(picture, kWhole);
  EXPECT_EQ(display->Presents(), 1u);
  EXPECT_TRUE(display->LastFrame() == picture);
}

TEST(WindowDisplay, ScalesByTwoWithEachPixelRepeatedNotBlended) {
  const auto display = OpenOffscreen(PictureScale{2});
  ASSERT_NE(display, nullptr);
  ASSERT_EQ(display->Drawable(), (Size{1440, 800}));
  const std::vector<std::uint8_t> picture = Pattern();
  display->Show(picture, kWhole);
  const std::vector<std::uint8_t>& frame = display->LastFrame();
  ASSERT_EQ(frame.size(), picture.size() * 4);
  int wrong = 0;
  for (int y = 0; y < 800; ++y) {
    for (int x = 0; x < 1440; ++x) {
      for (int c = 0; c < 4; ++c) {
        const auto got = frame[(std::size_t(y) * 1440 + x) * 4 + c];
        const auto want = picture[(std::size_t(y / 2) * 720 + x / 2) * 4 + c];
        if (got != want && ++wrong <= 3) ADD_FAILURE() << "pixel " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The 4:3 fit in the offscreen display's window is a scale of about 1.28 x
// 1.72: each picture pixel keeps its colour where its centre is shown
// (nearest to it of all its neighbours' colours), and every one-pixel line
// is as thick as the next within half a window pixel (nearest neighbour drew
// them 1 and 2 pixels thick by turns).
TEST(WindowDisplay, AtANonWholeScaleEachPixelIsKeptAndLinesAreEven) {
  const auto display = OpenOffscreen(PictureScale{});
  ASSERT_NE(display, nullptr);
  const Size window = display->Drawable();
  const host::Rect place = host::PictureRect(PictureScale{}, kPicture, window);
  ASSERT_NE(place.width % kPicture.width, 0) << "the window should not be a whole scale";
  // Red in every other column, green in every other row: each pixel differs
  // from each neighbour by a whole channel.
  std::vector<std::uint8_t> picture(std::size_t(kPicture.width) * kPicture.height * 4);
  for (int y = 0; y < kPicture.height; ++y) {
    for (int x = 0; x < kPicture.width; ++x) {
      std::uint8_t* p = &picture[(std::size_t(y) * kPicture.width + x) * 4];
      p[0] = x % 2 != 0 ? 0xFF : 0x00;
      p[1] = y % 2 != 0 ? 0xFF : 0x00;
      p[3] = 0xFF;
    }
  }
  display->Show(picture, kWhole);
  const std::vector<std::uint8_t>& frame = display->LastFrame();
  const auto at = [](const std::vector<std::uint8_t>& rgba, int width, int x, int y) {
    return &rgba[(std::size_t(y) * width + x) * 4];
  };
  // Mostly its own: each channel less than 30% of the way to the neighbour's.
  int lost = 0;
  for (int y = 0; y < kPicture.height; ++y) {
    for (int x = 0; x < kPicture.width; ++x) {
      const int shown_x = place.x + (2 * x + 1) * place.width / (2 * kPicture.width);
      const int shown_y = place.y + (2 * y + 1) * place.height / (2 * kPicture.height);
      const std::uint8_t* got = at(frame, window.width, shown_x, shown_y);
      const std::uint8_t* want = at(picture, kPicture.width, x, y);
      const bool own =
          std::abs(got[0] - want[0]) < 0xFF * 3 / 10 && std::abs(got[1] - want[1]) < 0xFF * 3 / 10;
      if (!own && ++lost <= 3) ADD_FAILURE() << "pixel " << x << "," << y << " is not kept";
    }
  }
  EXPECT_EQ(lost, 0);

  // White one-pixel lines on black, three columns apart: each line's ink
  // across a window row, in window pixels.
  std::vector<std::uint8_t> lines(picture.size(), 0);
  for (int y = 0; y < kPicture.height; ++y) {
    for (int x = 2; x < kPicture.width - 2; x += 4) {
      std::uint8_t* p = &lines[(std::size_t(y) * kPicture.width + x) * 4];
      p[0] = p[1] = p[2] = 0xFF;
    }
  }
  for (int y = 0; y < kPicture.height; ++y) lines[(std::size_t(y) * kPicture.width) * 4 + 3] = 0xFF;
  display->Show(lines, kWhole);
  const int row = place.y + place.height / 2;
  double thinnest = 1e9, thickest = 0;
  for (int x = 2; x < kPicture.width - 2; x += 4) {
    // The window pixels between the centres of the black columns beside the line.
    const int from = place.x + (2 * x - 1) * place.width / (2 * kPicture.width);
    const int to = place.x + (2 * x + 3) * place.width / (2 * kPicture.width);
    double ink = 0;
    for (int sx = from; sx <= to; ++sx)
      ink += at(display->LastFrame(), window.width, sx, row)[1] / 255.0;
    thinnest = std::min(thinnest, ink);
    thickest = std::max(thickest, ink);
  }
  EXPECT_LE(thickest - thinnest, 0.5) << "lines " << thinnest << " to " << thickest << " thick";
}

TEST(WindowDisplay, NothingChangedPresentsNothing) {
  const auto display = OpenOffscreen(PictureScale{1});
  ASSERT_NE(display, nullptr);
  const std::vector<std::uint8_t> picture = Pattern();
  display->Show(picture, kWhole);
  display->Show(picture, host::Rect{});
  EXPECT_EQ(display->Presents(), 1u);
}

// Only the part that changed is scaled and sent: at a fractional scale its
// pixels must come out as a whole frame's would.
TEST(WindowDisplay, ThePartThatChangedComesOutAsAWholeFrameWould) {
  for (const std::optional<int> factor : {std::optional<int>{}, std::optional<int>{2}}) {
    const auto display = OpenOffscreen(PictureScale{factor});
    ASSERT_NE(display, nullptr);
    std::vector<std::uint8_t> picture = Pattern();
    display->Show(picture, kWhole);
    // A few cells' worth in the middle, and a pixel at each corner, each
    // shown as a part of its own.
    for (int y = 100; y < 132; ++y) {
      for (int x = 300; x < 345; ++x) picture[(std::size_t(y) * 720 + x) * 4 + 1] ^= 0xFF;
    }
    display->Show(picture, host::Rect{300, 100, 45, 32});
    for (const host::Rect corner : {host::Rect{0, 0, 1, 1}, host::Rect{719, 0, 1, 1},
                                    host::Rect{0, 399, 1, 1}, host::Rect{719, 399, 1, 1}}) {
      picture[(std::size_t(corner.y) * 720 + corner.x) * 4] ^= 0xFF;
      display->Show(picture, corner);
    }
    const std::vector<std::uint8_t> partly = display->LastFrame();
    display->Refresh();
    EXPECT_EQ(display->Presents(), 7u);
    EXPECT_TRUE(partly == display->LastFrame()) << "factor " << factor.value_or(0);
  }
}

TEST(WindowDisplay, RefreshPresentsTheLastPictureAgain) {
  const auto display = OpenOffscreen(PictureScale{1});
  ASSERT_NE(display, nullptr);
  display->Refresh();  // nothing shown yet: nothing to present
  EXPECT_EQ(display->Presents(), 0u);
  const std::vector<std::uint8_t> picture = Pattern();
  display->Show(picture, kWhole);
  display->Refresh();
  EXPECT_EQ(display->Presents(), 2u);
  EXPECT_TRUE(display->LastFrame() == picture);
}

// With no display to be found SDL would fall back to its offscreen driver,
// and the run would go on where no one sees it, sound and all.
TEST(WindowDisplay, IsRefusedWhenNoDisplayIsFoundAndNoneWasAskedFor) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) unsetenv(name);
  auto opened = WindowDisplay::Open("tonalux test", kPicture, PictureScale{1}, ReadBack::Off);
  if (const auto* error = std::get_if<std::string>(&opened)) {
    EXPECT_EQ(*error, "cannot open a window: no display");
    return;
  }
  // Only where the machine has a screen of its own (a console SDL draws on).
  const std::string_view driver = SDL_GetCurrentVideoDriver();
  EXPECT_NE(driver, "offscreen");
  EXPECT_NE(driver, "dummy");
}

}  // namespace
