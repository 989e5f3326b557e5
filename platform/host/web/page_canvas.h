// The canvas the page shows the picture on, at the size it takes on the
// device's screen in the device's own pixels, the picture scaled to it sharp
// bilinear: the browser then shows it pixel for pixel and scales nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/host/text_mode/sharp_scale.h"

namespace host {

class PageCanvas {
 public:
  // Lines of the picture (RGBA, whole lines of kPictureWidth) from line
  // `top`: kept, and the part of the canvas that their columns [left,
  // right) make scaled and put on it, so that a few changed cells cost what
  // they are.
  void Show(std::span<const std::uint8_t> rgba, int top, int left, int right);
  // The canvas took a new size on the screen, in device pixels: all of it is drawn again.
  void Resize(int width, int height);
  // The picture the canvas shows, whole, 720x400.
  std::span<const std::uint8_t> Picture() const { return picture_; }

 private:
  void Put(int top, int bottom, int left, int right);

  std::vector<std::uint8_t> picture_;
  std::optional<SharpScaler> scaler_;
  // The canvas's pixels, whole: the page puts a part of them where they lie.
  std::vector<std::uint8_t> frame_;
};

// The page's one canvas.
PageCanvas& Canvas();

}  // namespace host
