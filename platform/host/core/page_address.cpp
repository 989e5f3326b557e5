// The page's query split into its settings, form-decoded, for the one parser.
#include "platform/host/core/page_address.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/host/core/messages.h"

namespace host {

namespace {

// The query's longest field worth reading: longer ones are refused whole.
constexpr std::size_t kLongestField = 256;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A field of the query as the form encoding writes it: "+" a space, %XX a byte.
std::optional<std::string> Decoded(std::string_view field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '+') {
      text += ' ';
    } else if (field[i] == '%') {
      if (i + 2 >= field.size()) return std::nullopt;
      const int high = HexDigit(field[i + 1]), low = HexDigit(field[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      text += char(high * 16 + low);
      i += 2;
    } else {
      text += field[i];
    }
  }
  return text;
}

}  // namespace

std::variant<Options, SettingRefusal> SettingsOfAddress(std::string_view query) {
  if (query.starts_with('?')) query.remove_prefix(1);
  std::vector<GivenSetting> given;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view field = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (field.empty()) continue;
    const std::size_t equals = field.find('=');
    const auto name = Decoded(field.substr(0, equals));
    const auto value =
        Decoded(equals == std::string_view::npos ? std::string_view{} : field.substr(equals + 1));
    if (field.size() > kLongestField || !name || !value) {
      return SettingRefusal{QuotingMessage("the address's settings cannot be read at ", field)};
    }
    given.push_back({*name, *value});
  }
  return ParseSettings(SettingSource::PageAddress, given);
}

}  // namespace host
