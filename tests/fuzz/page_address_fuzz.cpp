// libFuzzer target for the settings' one parser, through the page's address:
// any bytes give settings in range or one line that fits a message's width
// and carries nothing a terminal or a page could act on.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/host/core/page_address.h"

namespace {

bool Unsafe(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // C1 controls, and the bidirectional controls of U+2000's block.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (byte == 0xC2 && next >= 0x80 && next < 0xA0) return true;
    if (byte == 0xD8 && next == 0x9C) return true;  // U+061C
    if (byte == 0xE2 && i + 2 < text.size()) {
      const auto last = static_cast<unsigned char>(text[i + 2]);
      if (next == 0x80 && (last == 0x8E || last == 0x8F || (last >= 0xAA && last <= 0xAE))) {
        return true;
      }
      if (next == 0x81 && last >= 0xA6 && last <= 0xA9) return true;
    }
  }
  return false;
}

std::size_t Columns(const std::string& text) {
  std::size_t columns = 0;
  for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return columns;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed =
      host::SettingsOfAddress(std::string_view(reinterpret_cast<const char*>(data), size));
  if (const auto* refusal = std::get_if<host::SettingRefusal>(&parsed)) {
    if (Unsafe(refusal->message)) std::abort();
    if (Columns("tonalux: " + refusal->message) > 80) std::abort();
    return 0;
  }
  const host::Options& options = std::get<host::Options>(parsed);
  if (options.host != host::HostKind::Page) std::abort();
  const host::AudioSettings& sound = options.sound;
  if (sound.volume_percent < 0 || sound.volume_percent > host::kMaxVolumePercent) std::abort();
  if (sound.level_dbfs && !(*sound.level_dbfs >= host::kQuietestLevelDbfs &&
                            *sound.level_dbfs <= host::kLoudestLevelDbfs)) {
    std::abort();
  }
  return 0;
}
