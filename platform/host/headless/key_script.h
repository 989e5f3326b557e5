// The --keys script: items KEY@MS, keys typed at virtual times.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/host/headless/headless_host.h"

namespace host {

struct ScriptError {
  std::string message;
};

// The latest time an item may give, some 31 years: far past any run, and
// in nanoseconds still well inside the virtual clock's range. Messages state
// it as 10^12, so that a refusal fits on one line.
inline constexpr long long kMaxScriptMs = 1'000'000'000'000LL;

// An item's time: decimal digits only, 0 to kMaxScriptMs.
std::optional<long long> ScriptTimeMs(std::string_view text);

// The keys of the script in order, or what is wrong with it.
std::variant<std::vector<ScriptedKey>, ScriptError> ParseKeyScript(std::string_view script);

// A key by its script name, or a single printable character.
std::optional<ScriptedKey> KeyByName(std::string_view name);

}  // namespace host
