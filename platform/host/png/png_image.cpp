// PNG encoding with libspng.
#include "platform/host/png/png_image.h"

#include <spng.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace host {

namespace {

struct ContextFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
struct BufferFree {
  void operator()(void* buffer) const { std::free(buffer); }
};

void Check(int error, const char* step) {
  if (error != 0) {
    throw std::runtime_error(std::string("PNG encoding: ") + step + ": " + spng_strerror(error));
  }
}

}  // namespace

std::string EncodePng(const Picture& picture) {
  std::string rgb;
  rgb.reserve(std::size_t(kPictureWidth) * kPictureHeight * 3);
  for (std::size_t at = 0; at + kPictureBytesPerPixel <= picture.rgba.size();
       at += kPictureBytesPerPixel) {
    rgb.append(reinterpret_cast<const char*>(&picture.rgba[at]), 3);
  }
  const std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!context) throw std::runtime_error("PNG encoding: no memory for the encoder");
  Check(spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1), "buffer");
  spng_ihdr header{};
  header.width = kPictureWidth;
  header.height = kPictureHeight;
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  Check(spng_set_ihdr(context.get(), &header), "header");
  Check(
      spng_encode_image(context.get(), rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE),
      "image");
  std::size_t size = 0;
  int error = 0;
  const std::unique_ptr<void, BufferFree> buffer(spng_get_png_buffer(context.get(), &size, &error));
  Check(error, "buffer");
  if (!buffer) throw std::runtime_error("PNG encoding: no image");
  return std::string(static_cast<const char*>(buffer.get()), size);
}

}  // namespace host
