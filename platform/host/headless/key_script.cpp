// Parsing the key script.
#include "platform/host/headless/key_script.h"

#include <charconv>
#include <sstream>

#include "platform/host/core/messages.h"
#include "platform/host/core/pc_keys.h"

namespace host {

namespace {

// Turns a script such as "a@0 enter@250 shift-up@900" into keys with virtual times in nanoseconds.
// ParseKeyScript splits it at whitespace, checks each item's time with ScriptTimeMs and its name
// with KeyByName, and gives up at the first bad item. KeyByName tries single characters, then the
// fixed names, then the alt- letters and digits, and last the cursor and function keys with or
// without a modifier.
struct NamedEntry {
  std::string_view name;
  PcKey key;
};

// The first value of a pair is the character. It is 0 for the Alt chords, so only the second value
// tells those apart.
constexpr NamedEntry kNamedKeys[] = {
    {"esc", kEscKey},
    {"enter", kEnterKey},
    {"space", {' ', 0x39}},
    {"tab", kTabKey},
    {"backspace", kBackspaceKey},
    {"ctrl-c", kCtrlCKey},
    {"alt-minus", {0, 0x82}},
    {"alt-equals", {0, 0x83}},
    {"alt-lbracket", {0, 0x1A}},
    {"alt-rbracket", {0, 0x1B}},
    {"alt-semicolon", {0, 0x27}},
    {"alt-quote", {0, 0x28}},
    {"alt-backquote", {0, 0x29}},
    {"alt-backslash", {0, 0x2B}},
    {"alt-comma", {0, 0x33}},
    {"alt-period", {0, 0x34}},
    {"alt-slash", {0, 0x35}},
};

constexpr std::pair<std::string_view, Named> kCursorKeys[] = {
    {"up", Named::Up},       {"down", Named::Down},     {"left", Named::Left},
    {"right", Named::Right}, {"home", Named::Home},     {"end", Named::End},
    {"pgup", Named::PageUp}, {"pgdn", Named::PageDown}, {"ins", Named::Insert},
    {"del", Named::Delete},
};

constexpr std::pair<std::string_view, Modifier> kModifiers[] = {
    {"shift-", Modifier::Shift},
    {"ctrl-", Modifier::Ctrl},
    {"alt-", Modifier::Alt},
};

// A cursor or editing key, Tab, or F1..F12 by its script name.
std::optional<Named> NamedByScriptName(std::string_view name) {
  for (const auto& [key_name, key] : kCursorKeys) {
    if (key_name == name) return key;
  }
  if (name == "tab") return Named::Tab;
  // The first digit must be 1 to 9, which refuses "f0" and "f01"; "f13" passes here and fails the
  // limit of 12 below.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' && name[1] >= '1' && name[1] <= '9') {
    int number = 0;
    const auto [end, error] = std::from_chars(name.data() + 1, name.data() + name.size(), number);
    if (error == std::errc{} && end == name.data() + name.size() && number <= 12) {
      // Relies on F1 to F12 being consecutive in Named: "f12" is F1 + 11.
      return Named(int(Named::F1) + number - 1);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<ScriptedKey> KeyByName(std::string_view name) {
  if (name.size() == 1) {
    // The time 0 is a placeholder that ParseKeyScript overwrites.
    if (const auto key = TypedKey(name[0])) return ScriptedKey{0, *key, false};
    return std::nullopt;
  }
  if (name == "ctrl-break") return ScriptedKey{0, machine::kBreakKey, true};
  for (const NamedEntry& entry : kNamedKeys) {
    if (entry.name == name) return ScriptedKey{0, entry.key, false};
  }
  // Lower case only: "alt-A" names no key. The range test comes first because AltKey's result is
  // dereferenced without a check.
  if (name.size() == 5 && name.starts_with("alt-")) {
    const char ch = name[4];
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
      return ScriptedKey{0, *AltKey(ch), false};
    }
  }
  if (const auto named = NamedByScriptName(name)) return ScriptedKey{0, NamedKey(*named), false};
  // shift-, ctrl- and alt- with a cursor, editing or function key or Tab.
  for (const auto& [prefix, modifier] : kModifiers) {
    // Only one prefix is taken off, so "ctrl-shift-up" leaves "shift-up", which is no key's name,
    // and the item is refused.
    if (!name.starts_with(prefix)) continue;
    if (const auto named = NamedByScriptName(name.substr(prefix.size()))) {
      return ScriptedKey{0, NamedKey(*named, modifier), false};
    }
  }
  return std::nullopt;
}

std::optional<long long> ScriptTimeMs(std::string_view text) {
  // Needed besides from_chars, which would accept a leading minus sign.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  // from_chars reports a number too large for long long rather than wrapping.
  long long ms = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (error != std::errc{} || end != text.data() + text.size() || ms > kMaxScriptMs) {
    return std::nullopt;
  }
  return ms;
}

std::variant<std::vector<ScriptedKey>, ScriptError> ParseKeyScript(std::string_view script) {
  std::vector<ScriptedKey> keys;
  std::istringstream items{std::string(script)};
  std::string item;
  long long last_ms = 0;
  while (items >> item) {
    // The last @ separates the time, so that the @ key itself can be scripted: "@@5" is @ at 5 ms.
    const std::size_t at = item.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == item.size()) {
      return ScriptError{QuotingMessage("key script item ", item, " is not KEY@MS")};
    }
    // A view into item, valid only until the loop reads the next one.
    const std::string_view name = std::string_view(item).substr(0, at);
    const std::optional<long long> ms = ScriptTimeMs(std::string_view(item).substr(at + 1));
    if (!ms) {
      return ScriptError{
          QuotingMessage("key script item ", item, ": malformed time (0 to 10^12 ms)")};
    }
    // Equal times are allowed and keep script order. Going back is refused because the host looks
    // only at the next key, and an earlier one behind it would be delivered late.
    if (*ms < last_ms) {
      return ScriptError{
          QuotingMessage("key script item ", item, " is earlier than the item before it")};
    }
    last_ms = *ms;
    std::optional<ScriptedKey> key = KeyByName(name);
    if (!key) return ScriptError{QuotingMessage("unknown key name ", name, " in the key script")};
    key->at = *ms * kNanosPerMs;
    keys.push_back(*key);
  }
  // An empty or blank script arrives here with no keys, which is not an error.
  return keys;
}

}  // namespace host
