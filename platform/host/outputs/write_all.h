// Writing all of a buffer to a descriptor: again after a signal and after a
// short write, and async-signal-safe, so the signal handlers use it too.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace host {

// How much was written, and why not all (an errno value; EIO for a write
// that took nothing); 0 when all was.
struct Written {
  std::size_t bytes = 0;
  int error = 0;
};

// At the descriptor's offset, or at `at` in the file (pwrite) when given.
Written WriteAll(int fd, std::string_view bytes, std::optional<off_t> at = std::nullopt) noexcept;

}  // namespace host
