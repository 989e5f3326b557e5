// The arithmetic of the window's picture: a 4:3 fit and whole-number scales.
#include "platform/host/window/window_layout.h"

#include <algorithm>

namespace host {

namespace {

constexpr Size kPreferredFit{1440, 1080};
// A window no smaller than this, whatever the display reports.
constexpr Size kLeastFit{320, 240};

// The biggest 4:3 area inside the size.
Size FourByThreeIn(Size room) {
  if (room.width * 3 > room.height * 4) return {room.height * 4 / 3, room.height};
  return {room.width, room.width * 3 / 4};
}

Rect Centred(Size inner, Size outer) {
  return {(outer.width - inner.width) / 2, (outer.height - inner.height) / 2, inner.width,
          inner.height};
}

}  // namespace

Size InitialWindowSize(PictureScale scale, Size picture, Size usable) {
  if (scale.factor) return {picture.width * *scale.factor, picture.height * *scale.factor};
  // Not the whole usable area: the window's frame and title take some too.
  const Size room{std::min(kPreferredFit.width, usable.width * 9 / 10),
                  std::min(kPreferredFit.height, usable.height * 9 / 10)};
  const Size fit = FourByThreeIn(room);
  if (fit.width < kLeastFit.width || fit.height < kLeastFit.height) return kLeastFit;
  return fit;
}

Rect PictureRect(PictureScale scale, Size picture, Size window) {
  if (!scale.factor) return Centred(FourByThreeIn(window), window);
  const int fits = std::min(window.width / picture.width, window.height / picture.height);
  const int factor = std::max(1, std::min(*scale.factor, fits));
  return Centred({picture.width * factor, picture.height * factor}, window);
}

}  // namespace host
