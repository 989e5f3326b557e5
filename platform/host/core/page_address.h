// The page's settings, from its address's query (?volume=20&tone=sine): the
// settings the page takes, read by the command line's parser and rules.
#pragma once

#include <string_view>
#include <variant>

#include "platform/host/core/settings.h"

namespace host {

// The query as location.search gives it, with or without its "?".
std::variant<Options, SettingRefusal> SettingsOfAddress(std::string_view query);

}  // namespace host
