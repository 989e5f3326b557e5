// The page's keys: a browser names each key by its place in KeyboardEvent.code,
// as the PC's scan codes do, so each becomes the PC key at that place whatever
// layout the user's system has.
#pragma once

#include <optional>
#include <string_view>

#include "platform/host/core/pc_keys.h"

namespace host {

// The PC key a KeyboardEvent.code names; none for a key the PC lacks.
std::optional<PhysicalKey> PhysicalKeyOfCode(std::string_view code);

}  // namespace host
