// The hosts the program runs on, each with its one name: in the command
// line's --host, in messages, and in the records every host writes.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace host {

// Where the program runs: the user's terminal, a window of its own, a
// virtual clock with scripted keys, or a web page.
enum class HostKind { Terminal, Window, Headless, Page };

struct HostName {
  HostKind kind;
  std::string_view name;
};

// Every host, in the order --help and messages name them.
inline constexpr std::array<HostName, 4> kHosts = {{
    {HostKind::Terminal, "terminal"},
    {HostKind::Headless, "headless"},
    {HostKind::Window, "window"},
    {HostKind::Page, "page"},
}};

constexpr std::string_view NameOf(HostKind kind) {
  for (const HostName& host : kHosts) {
    if (host.kind == kind) return host.name;
  }
  return {};
}

constexpr std::optional<HostKind> HostNamed(std::string_view name) {
  for (const HostName& host : kHosts) {
    if (host.name == name) return host.kind;
  }
  return std::nullopt;
}

}  // namespace host
