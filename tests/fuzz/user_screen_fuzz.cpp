// libFuzzer target for the user screen parser: any bytes give at most 25
// lines of at most 80 code page 437 characters, or a problem in one line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/host/options/user_screen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed =
      host::ParseUserScreen(std::string_view(reinterpret_cast<const char*>(data), size));
  if (const auto* problem = std::get_if<host::UserScreenProblem>(&parsed)) {
    if (problem->text.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  const auto& lines = std::get<std::vector<std::string>>(parsed);
  if (lines.size() > 25) std::abort();
  for (const std::string& line : lines) {
    if (line.size() > 80) std::abort();
    // Every byte but 0 is a glyph; a 0 would be a character the file did not show.
    if (line.find('\0') != std::string::npos) std::abort();
  }
  return 0;
}
