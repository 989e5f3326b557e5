// The settings' table: each setting's name, what it takes, the hosts it is
// for, its help and how its value is read. The command line's options, its
// --help and the page's address are all made from it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/host/core/settings.h"

namespace host {

enum class Takes {
  Value,   // once, with a value
  Values,  // repeatable, each time a value
  Nothing  // a flag
};

struct SettingRow {
  std::string_view name;        // without dashes
  std::string_view value_name;  // what --help calls its value; empty for a flag
  Takes takes;
  Hosts hosts;
  std::string help;  // lines of at most 48 columns
  // Reads a value into the options, or says why it cannot be taken; `shown`
  // is the setting's name as the user gave it ("--volume" or "volume").
  std::optional<std::string> (*read)(std::string_view shown, std::string_view value,
                                     Options& options);
  // A flag that stands for another setting given a value: --headless is
  // --host headless.
  std::string_view short_for = {};
  std::string_view short_for_value = {};
};

// Every setting, in the order --help lists them.
std::span<const SettingRow> SettingTable();

// The row of the setting of that name, or none.
const SettingRow* FindSetting(std::string_view name);

// The heading --help gives the settings for these hosts.
std::string HostsHeading(Hosts hosts);

// The hosts as a message names them: "the headless host and window host".
std::string HostsNamed(Hosts hosts);

}  // namespace host
