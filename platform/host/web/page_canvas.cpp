// The picture kept and scaled to the canvas's size in device pixels.
#include "platform/host/web/page_canvas.h"

#include <emscripten/emscripten.h>

#include <algorithm>

#include "platform/host/text_mode/text_mode_picture.h"
#include "platform/host/web/page_bridge.h"

namespace host {

namespace {

constexpr std::size_t kLineBytes = std::size_t(kPictureWidth) * kPictureBytesPerPixel;

}  // namespace

void PageCanvas::Show(std::span<const std::uint8_t> rgba, int top, int left, int right) {
  picture_.resize(kPictureBytes);
  const int lines = int(rgba.size() / kLineBytes);
  std::copy(rgba.begin(), rgba.begin() + std::ptrdiff_t(lines * kLineBytes),
            picture_.begin() + std::ptrdiff_t(top * kLineBytes));
  Put(top, top + lines, left, right);
}

void PageCanvas::Resize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  if (scaler_ && scaler_->ShownWidth() == width && scaler_->ShownHeight() == height) return;
  scaler_.emplace(kPictureWidth, kPictureHeight, width, height);
  frame_.clear();
  if (!picture_.empty()) Put(0, kPictureHeight, 0, kPictureWidth);
}

void PageCanvas::Put(int top, int bottom, int left, int right) {
  if (!scaler_) {
    const auto [width, height] = page::CanvasSize();
    scaler_.emplace(kPictureWidth, kPictureHeight, std::max(1, width), std::max(1, height));
  }
  const int width = scaler_->ShownWidth(), height = scaler_->ShownHeight();
  const std::size_t stride = std::size_t(width) * kPictureBytesPerPixel;
  // Made once for a size of the canvas; a frame then only fills its part.
  frame_.resize(stride * std::size_t(height));
  const ShownSpan rows = scaler_->RowsOf(top, bottom);
  const ShownSpan columns = scaler_->ColumnsOf(left, right);
  if (rows.end <= rows.begin || columns.end <= columns.begin) return;
  const std::size_t at =
      std::size_t(rows.begin) * stride + std::size_t(columns.begin) * kPictureBytesPerPixel;
  scaler_->Scale(picture_, columns, rows, std::span(frame_).subspan(at), stride);
  page::ShowPicture(
      frame_, width, height,
      {columns.begin, rows.begin, columns.end - columns.begin, rows.end - rows.begin});
}

PageCanvas& Canvas() {
  static PageCanvas canvas;
  return canvas;
}

}  // namespace host

// From page.js, when the canvas takes a new size on the screen.
extern "C" EMSCRIPTEN_KEEPALIVE void tonalux_canvas_size(int width, int height) {
  host::Canvas().Resize(width, height);
}

// For the test hook: the picture the canvas is scaled from.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* tonalux_picture() {
  return host::Canvas().Picture().data();
}
