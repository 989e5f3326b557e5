// The --keys script: items KEY@MS, keys typed at virtual times.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/host/headless/headless_host.h"

namespace host {

struct ScriptError {
  std::string message;
};

// The keys of the script in order, or what is wrong with it.
std::variant<std::vector<ScriptedKey>, ScriptError> ParseKeyScript(std::string_view script);

// A key by its script name, or a single printable character.
std::optional<ScriptedKey> KeyByName(std::string_view name);

}  // namespace host
