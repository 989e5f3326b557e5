// libFuzzer target for the terminal key decoder: any bytes, at any times,
// decode without a crash into well-formed PC keys, and nothing is held back
// once the ESC timeout has passed.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/host/terminal/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  host::KeyDecoder decoder;
  std::int64_t now = 0;
  std::size_t at = 0;
  while (at < size) {
    // Each chunk: one byte of time step and length, then the bytes.
    const std::uint8_t control = data[at++];
    now += control & 0x3F;
    const std::size_t length = std::min<std::size_t>(1 + (control >> 6) * 5, size - at);
    const auto chunk = std::span(reinterpret_cast<const char*>(data + at), length);
    at += length;
    for (const auto& input : decoder.Feed(chunk, now)) {
      if (input.kind == host::TerminalInput::Kind::Key && input.key.ch == 0 && input.key.scan == 0)
        std::abort();
    }
    for (const auto& input : decoder.Expire(now)) (void)input;
  }
  decoder.Expire(now + host::KeyDecoder::kEscTimeoutMs);
  if (decoder.Pending()) std::abort();
  return 0;
}
