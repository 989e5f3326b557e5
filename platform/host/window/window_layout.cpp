// The arithmetic of the window's picture: a 4:3 fit and whole-number scales.
#include "platform/host/window/window_layout.h"

#include <algorithm>

namespace host {

namespace {

constexpr Size kPreferredFit{1440, 1080};
// The display's usable area where it is not known.
constexpr Size kUsableUnknown{1024, 768};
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

// The asked whole number, or the biggest that fits the room, at least 1.
int FittingFactor(int asked, Size picture, Size room) {
  const int fits = std::min(room.width / picture.width, room.height / picture.height);
  return std::max(1, std::min(asked, fits));
}

// Not the whole usable area: the window's frame and title take some too.
Size RoomIn(Size usable) { return {usable.width * 9 / 10, usable.height * 9 / 10}; }

}  // namespace

Size InitialWindowSize(PictureScale scale, Size picture, std::optional<Size> usable) {
  if (scale.factor) {
    // A window larger than the display would open partly off it, out of reach.
    const int factor =
        usable ? FittingFactor(*scale.factor, picture, RoomIn(*usable)) : *scale.factor;
    return {picture.width * factor, picture.height * factor};
  }
  const Size room_in = RoomIn(usable.value_or(kUsableUnknown));
  const Size room{std::min(kPreferredFit.width, room_in.width),
                  std::min(kPreferredFit.height, room_in.height)};
  const Size fit = FourByThreeIn(room);
  if (fit.width < kLeastFit.width || fit.height < kLeastFit.height) return kLeastFit;
  return fit;
}

Rect PictureRect(PictureScale scale, Size picture, Size window) {
  if (!scale.factor) return Centred(FourByThreeIn(window), window);
  const int factor = FittingFactor(*scale.factor, picture, window);
  return Centred({picture.width * factor, picture.height * factor}, window);
}

}  // namespace host
