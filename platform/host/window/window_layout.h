// Where the PC's picture goes in the window: scaled by a whole number, or to
// the window with the shape of the 4:3 monitor the PC drew it for.
#pragma once

#include <optional>

namespace host {

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// How the picture is scaled: by a whole number of pixels per pixel, or to the
// window at 4:3 when none is given.
struct PictureScale {
  std::optional<int> factor;
};

// The window's size at start: the picture's at the factor, or a 4:3 window of
// about 1440x1080; either made smaller to fit the display's usable area where
// it is known, a factor by whole numbers down to 1.
Size InitialWindowSize(PictureScale scale, Size picture, std::optional<Size> usable);

// The picture's place in a window (its drawable, in pixels), centred. A
// window too small for the factor gets the biggest whole number that fits,
// at least 1.
Rect PictureRect(PictureScale scale, Size picture, Size window);

}  // namespace host
