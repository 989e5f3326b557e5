// The page's query, read as strictly as the command line.
#include "platform/host/web/page_settings.h"

#include <charconv>
#include <optional>

#include "platform/host/core/messages.h"

namespace host {

namespace {

// The query's longest value worth reading: longer ones are refused whole.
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

std::optional<int> Percent(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || text[0] == '-' || value < 0 ||
      value > kMaxVolumePercent) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::variant<AudioSettings, SettingRefusal> PageSettingsOf(std::string_view query) {
  if (query.starts_with('?')) query.remove_prefix(1);
  AudioSettings settings;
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
    if (*name == "volume") {
      const auto percent = Percent(*value);
      if (!percent) {
        return SettingRefusal{QuotingMessage(
            "volume wants a whole number from 0 to " + std::to_string(kMaxVolumePercent) + ", not ",
            *value)};
      }
      settings.volume_percent = *percent;
    } else if (*name == "tone") {
      if (*value != "speaker" && *value != "sine") {
        return SettingRefusal{QuotingMessage("tone wants speaker or sine, not ", *value)};
      }
      settings.shape = *value == "sine" ? ToneShape::Sine : ToneShape::Speaker;
    } else if (*name == "ear") {
      if (*value != "both" && *value != "left" && *value != "right") {
        return SettingRefusal{QuotingMessage("ear wants both, left or right, not ", *value)};
      }
      settings.ear = *value == "left" ? Ear::Left : *value == "right" ? Ear::Right : Ear::Both;
    } else {
      return SettingRefusal{QuotingMessage("the page takes volume, tone and ear, not ", *name)};
    }
  }
  return settings;
}

}  // namespace host
