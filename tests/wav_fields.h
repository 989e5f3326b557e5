// A WAV file's little-endian header fields, read back in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testing_wav {

inline std::uint32_t Le32At(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | std::uint8_t(bytes[at + std::size_t(i)]);
  return v;
}

inline std::uint64_t Le64At(const std::string& bytes, std::size_t at) {
  return std::uint64_t(Le32At(bytes, at + 4)) << 32 | Le32At(bytes, at);
}

}  // namespace testing_wav
