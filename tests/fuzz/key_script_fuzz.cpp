// libFuzzer target for the --keys script parser: any text parses without
// undefined behaviour into keys in order of time, each within the range a
// script may give, or into a one-line error.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/host/headless/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed =
      host::ParseKeyScript(std::string_view(reinterpret_cast<const char*>(data), size));
  if (const auto* error = std::get_if<host::ScriptError>(&parsed)) {
    if (error->message.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  host::Nanos last = 0;
  for (const host::ScriptedKey& key : std::get<std::vector<host::ScriptedKey>>(parsed)) {
    if (key.at < last || key.at > host::kMaxScriptMs * host::kNanosPerMs) std::abort();
    if (!key.is_break && key.key.ch == 0 && key.key.scan == 0) std::abort();
    last = key.at;
  }
  return 0;
}
