// Pictures of the text screen as PNG files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/host/text_mode/text_mode_picture.h"

namespace host {

// The picture as the bytes of a PNG file (8-bit RGB: the picture has no
// transparency to keep). Throws std::runtime_error when the encoder fails.
std::string EncodePng(const Picture& picture);

// Writes the picture to the PNG file at the path, whole or not at all (a
// temporary file renamed over it); a line for a message when it could not.
std::optional<std::string> WritePngFile(std::string_view option, const std::string& path,
                                        const Picture& picture);

}  // namespace host
