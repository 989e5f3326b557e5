// Pictures of the text screen as PNG files.
#pragma once

#include <string>

#include "platform/host/text_mode/text_mode_picture.h"

namespace host {

// The picture as the bytes of a PNG file (8-bit RGB: the picture has no
// transparency to keep). Throws std::runtime_error when the encoder fails.
std::string EncodePng(const Picture& picture);

}  // namespace host
