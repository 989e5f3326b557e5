// Reading a PNG file's pixels back in a test, with libspng.
#pragma once

#include <spng.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testing_png {

struct Decoded {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// A PNG file's pixels as 8-bit RGBA; nothing when it is no valid PNG.
inline std::optional<Decoded> DecodePng(const std::string& bytes) {
  struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
  };
  const std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(0));
  if (!context || spng_set_png_buffer(context.get(), bytes.data(), bytes.size()) != 0) return {};
  spng_ihdr header{};
  if (spng_get_ihdr(context.get(), &header) != 0) return {};
  std::size_t size = 0;
  if (spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &size) != 0) return {};
  Decoded decoded{header.width, header.height, std::vector<std::uint8_t>(size)};
  if (spng_decode_image(context.get(), decoded.rgba.data(), size, SPNG_FMT_RGBA8, 0) != 0)
    return {};
  return decoded;
}

}  // namespace testing_png
