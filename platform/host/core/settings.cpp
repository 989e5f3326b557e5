// The one settings parser: the table says what each setting takes and which
// hosts take it; here the rules every source shares are applied in turn.
#include "platform/host/core/settings.h"

#include <algorithm>

#include "platform/host/core/messages.h"
#include "platform/host/core/setting_table.h"

namespace host {

namespace {

// The setting that chooses the host, read before the others are checked
// against it.
constexpr std::string_view kHostSetting = "host";

std::string Shown(SettingSource source, std::string_view name) {
  return (source == SettingSource::CommandLine ? "--" : "") + std::string(name);
}

std::string PageSettingsList() {
  std::vector<std::string_view> names;
  for (const SettingRow& row : SettingTable()) {
    if (row.hosts.Has(HostKind::Page)) names.push_back(row.name);
  }
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    list += i == 0 ? "" : i + 1 == names.size() ? " and " : ", ";
    list += names[i];
  }
  return list;
}

// Each given setting known to its source; a flag that stands for another
// setting given as that one, the two agreeing where both are given.
std::variant<std::vector<GivenSetting>, SettingRefusal> Known(SettingSource source,
                                                              std::span<const GivenSetting> given) {
  std::vector<GivenSetting> known;
  // For each known setting, the flag that stood for it, if one did.
  std::vector<std::string> shorts_for;
  for (const GivenSetting& setting : given) {
    const SettingRow* row = FindSetting(setting.name);
    if (source == SettingSource::PageAddress && (!row || !row->hosts.Has(HostKind::Page))) {
      return SettingRefusal{
          QuotingMessage("the page takes " + PageSettingsList() + ", not ", setting.name)};
    }
    if (!row) {
      return SettingRefusal{QuotingMessage("no such option as ", Shown(source, setting.name))};
    }
    if (row->takes == Takes::Nothing && !setting.value.empty()) {
      return SettingRefusal{
          QuotingMessage(Shown(source, setting.name) + " takes no value, not ", setting.value)};
    }
    if (row->short_for.empty()) {
      known.push_back(setting);
      shorts_for.resize(known.size());
      continue;
    }
    const GivenSetting meant{std::string(row->short_for), std::string(row->short_for_value)};
    const auto also = std::find_if(given.begin(), given.end(),
                                   [&](const GivenSetting& any) { return any.name == meant.name; });
    if (also != given.end() && also->value != meant.value) {
      // A value the setting refuses is refused as such.
      Options scratch;
      if (auto why =
              FindSetting(meant.name)->read(Shown(source, meant.name), also->value, scratch)) {
        return SettingRefusal{*why};
      }
      return SettingRefusal{Shown(source, setting.name) + " and " + Shown(source, meant.name) +
                            " " + also->value + " ask for two hosts"};
    }
    // Two flags that stand for two values of one setting (--headless, --window).
    const auto earlier = std::find_if(known.begin(), known.end(), [&](const GivenSetting& any) {
      return any.name == meant.name;
    });
    if (also == given.end() && earlier != known.end() && earlier->value != meant.value) {
      return SettingRefusal{Shown(source, shorts_for[std::size_t(earlier - known.begin())]) +
                            " and " + Shown(source, setting.name) + " ask for two hosts"};
    }
    if (also == given.end() && earlier == known.end()) {
      known.push_back(meant);
      shorts_for.resize(known.size());
      shorts_for.back() = setting.name;
    }
  }
  return known;
}

// A setting given more often than it is taken.
std::optional<SettingRefusal> Repeated(SettingSource source, std::span<const GivenSetting> given) {
  for (const SettingRow& row : SettingTable()) {
    if (row.takes != Takes::Value) continue;
    const auto times = std::count_if(given.begin(), given.end(),
                                     [&](const GivenSetting& g) { return g.name == row.name; });
    if (times > 1) {
      return SettingRefusal{Shown(source, row.name) + " is given " + std::to_string(times) +
                            " times: give it once"};
    }
  }
  return std::nullopt;
}

// A setting given to a host that does not take it would be ignored: refused.
std::optional<SettingRefusal> NotForTheHost(SettingSource source, HostKind host,
                                            std::span<const GivenSetting> given) {
  for (const SettingRow& row : SettingTable()) {
    if (row.hosts.Has(host)) continue;
    const bool named = std::any_of(given.begin(), given.end(),
                                   [&](const GivenSetting& g) { return g.name == row.name; });
    if (!named) continue;
    // What the user can do: choose a host that takes it, or leave the one
    // that does not.
    std::string how;
    if (row.hosts.Has(HostKind::Terminal)) {
      how = host == HostKind::Headless ? "drop --headless" : "drop --host window";
    } else if (row.hosts.Has(HostKind::Headless)) {
      how = "add --headless";
    } else {
      how = "add --host window";
    }
    return SettingRefusal{Shown(source, row.name) + " is for " + HostsNamed(row.hosts) + ": " +
                          how};
  }
  return std::nullopt;
}

// The sound check plays on the sound card at the run's loudness, tone, ear
// and buffer, and writes no file: any other setting would be ignored.
constexpr std::string_view kSoundCheckTakes[] = {"sound-check", "volume", "level",       "tone",
                                                 "ear",         "audio",  "audio-buffer"};

std::optional<SettingRefusal> NotForTheSoundCheck(SettingSource source, const Options& options,
                                                  std::span<const GivenSetting> given) {
  if (!options.sound_check) return std::nullopt;
  for (const GivenSetting& setting : given) {
    if (std::find(std::begin(kSoundCheckTakes), std::end(kSoundCheckTakes), setting.name) !=
        std::end(kSoundCheckTakes)) {
      continue;
    }
    return SettingRefusal{Shown(source, setting.name) +
                          " is not for --sound-check, which writes no file: drop one"};
  }
  if (options.audio == AudioOutput::None) {
    return SettingRefusal{"--audio none is silence: --sound-check plays on the sound card"};
  }
  return std::nullopt;
}

// The check-up chooses each run's ear itself, and its runs would each
// replace a file they write: settings it would ignore or lose are refused.
struct NotForCheckUp {
  std::string_view name;
  std::string_view why;
};
constexpr NotForCheckUp kNotForTheCheckUp[] = {
    {"ear", "which chooses each run's ear"},
    {"tones", "whose runs would each replace the file"},
    {"wav", "whose runs would each replace the file"},
    {"wav-format", "whose runs would each replace the file"},
};

std::optional<SettingRefusal> NotForTheCheckUp(SettingSource source, const Options& options,
                                               std::span<const GivenSetting> given) {
  if (!options.check_up) {
    // The page's check-up is its button's, between runs; the seed is for it.
    if (options.check_up_seed && options.host != HostKind::Page) {
      return SettingRefusal{Shown(source, "check-up-seed") + " is the check-up's: add " +
                            Shown(source, "check-up")};
    }
    return std::nullopt;
  }
  for (const NotForCheckUp& setting : kNotForTheCheckUp) {
    if (std::none_of(given.begin(), given.end(),
                     [&](const GivenSetting& g) { return g.name == setting.name; })) {
      continue;
    }
    return SettingRefusal{Shown(source, setting.name) + " is not for " + Shown(source, "check-up") +
                          ", " + std::string(setting.why) + ": drop it"};
  }
  if (options.audio == AudioOutput::None) {
    return SettingRefusal{Shown(source, "audio") + " none is silence: " +
                          Shown(source, "check-up") + " plays on the sound card"};
  }
  return std::nullopt;
}

// The rules between settings.
std::optional<SettingRefusal> Together(SettingSource source, const Options& options,
                                       std::span<const GivenSetting> given) {
  const auto named = [&](std::string_view name) {
    return std::any_of(given.begin(), given.end(),
                       [&](const GivenSetting& g) { return g.name == name; });
  };
  if (named("level") && named("volume")) {
    return SettingRefusal{Shown(source, "level") + " and " + Shown(source, "volume") +
                          " both set the loudness: give one"};
  }
  if (options.no_result && options.result) {
    return SettingRefusal{"--result and --no-result: give one"};
  }
  if (named("wav-format") && !options.wav) {
    return SettingRefusal{"--wav-format is the WAV file's: add --wav FILE"};
  }
  if (options.screenshot == "-" && !options.snapshots.empty()) {
    return SettingRefusal{"--screenshot - is one picture: give a FILE.png for --snapshot"};
  }
  return std::nullopt;
}

}  // namespace

std::variant<Options, SettingRefusal> ParseSettings(SettingSource source,
                                                    std::span<const GivenSetting> given_settings) {
  auto known = Known(source, given_settings);
  if (auto* refusal = std::get_if<SettingRefusal>(&known)) return *refusal;
  const std::vector<GivenSetting>& given = std::get<std::vector<GivenSetting>>(known);
  if (auto refusal = Repeated(source, given)) return *refusal;

  Options options;
  options.host = source == SettingSource::PageAddress ? HostKind::Page : HostKind::Terminal;
  const auto read = [&](const SettingRow& row) -> std::optional<SettingRefusal> {
    for (const GivenSetting& setting : given) {
      if (setting.name != row.name) continue;
      if (auto why = row.read(Shown(source, row.name), setting.value, options)) {
        return SettingRefusal{*why};
      }
    }
    return std::nullopt;
  };
  if (auto refusal = read(*FindSetting(kHostSetting))) return *refusal;
  if (auto refusal = NotForTheHost(source, options.host, given)) return *refusal;
  for (const SettingRow& row : SettingTable()) {
    if (row.name == kHostSetting) continue;
    if (auto refusal = read(row)) return *refusal;
  }
  if (auto refusal = NotForTheSoundCheck(source, options, given)) return *refusal;
  if (auto refusal = NotForTheCheckUp(source, options, given)) return *refusal;
  if (auto refusal = Together(source, options, given)) return *refusal;
  return options;
}

}  // namespace host
