// The settings' declarations: name, value, hosts, help and reader of each.
#include "platform/host/core/setting_table.h"

#include <array>
#include <vector>

#include "platform/host/core/messages.h"
#include "platform/host/core/setting_values.h"
#include "platform/host/core/utf8.h"
#include "platform/machine/memory.h"

namespace host {

namespace {

using Refusal = std::optional<std::string>;

std::string Shown(std::string_view shown) { return std::string(shown); }

// -------- Readers shared by several settings

Refusal ReadPath(std::optional<std::string>& path, std::string_view value) {
  path = std::string(value);
  return std::nullopt;
}

std::optional<std::chrono::milliseconds> VirtualTime(std::string_view value, std::int64_t least) {
  const auto ms = WholeNumber(value, least, kLatestVirtualTime.count());
  if (!ms) return std::nullopt;
  return std::chrono::milliseconds(*ms);
}

std::string VirtualTimeRefusal(std::string_view shown, std::string_view value, std::int64_t least) {
  return QuotingMessage(Shown(shown) + " wants whole ms from " + std::to_string(least) + " to " +
                            std::to_string(kLatestVirtualTime.count()) + ", not ",
                        value);
}

// -------- Every host, the page too

Refusal ReadVolume(std::string_view shown, std::string_view value, Options& options) {
  const auto percent = WholeNumber(value, 0, kMaxVolumePercent);
  if (!percent) {
    return QuotingMessage(Shown(shown) + " wants a whole number from 0 to " +
                              std::to_string(kMaxVolumePercent) + ", not ",
                          value);
  }
  options.sound.volume_percent = int(*percent);
  return std::nullopt;
}

// The levels' range as --help and a refusal say it; both bounds are whole.
std::string LevelRange() {
  static_assert(kQuietestLevelDbfs == int(kQuietestLevelDbfs) &&
                kLoudestLevelDbfs == int(kLoudestLevelDbfs));
  return std::to_string(int(kQuietestLevelDbfs)) + " to " + std::to_string(int(kLoudestLevelDbfs));
}

Refusal ReadLevel(std::string_view shown, std::string_view value, Options& options) {
  options.sound.level_dbfs =
      DecimalNumber(value, std::int64_t(kQuietestLevelDbfs), std::int64_t(kLoudestLevelDbfs));
  if (!options.sound.level_dbfs) {
    return QuotingMessage(
        Shown(shown) + " wants dBFS from " + LevelRange() + ", such as -40 or -32.5, not ", value);
  }
  return std::nullopt;
}

Refusal ReadTone(std::string_view shown, std::string_view value, Options& options) {
  if (!OneOf(value, {"speaker", "sine"})) {
    return QuotingMessage(Shown(shown) + " wants " + ChoiceList({"speaker", "sine"}) + ", not ",
                          value);
  }
  options.sound.shape = value == "sine" ? ToneShape::Sine : ToneShape::Speaker;
  return std::nullopt;
}

Refusal ReadEar(std::string_view shown, std::string_view value, Options& options) {
  if (!OneOf(value, {"both", "left", "right"})) {
    return QuotingMessage(
        Shown(shown) + " wants " + ChoiceList({"both", "left", "right"}) + ", not ", value);
  }
  options.sound.ear = value == "left" ? Ear::Left : value == "right" ? Ear::Right : Ear::Both;
  return std::nullopt;
}

// A name of the user's, one line of printable UTF-8 text.
Refusal ReadSetupName(std::string_view shown, std::string_view value, Options& options) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < value.size(); ++characters) {
    const Utf8Step step = DecodeUtf8(value.substr(at));
    if (step.result != Utf8Step::Result::Char || step.code < 0x20 ||
        (step.code >= 0x7f && step.code < 0xa0)) {
      return QuotingMessage(Shown(shown) + " wants a name of printable text, not ", value);
    }
    at += step.length;
  }
  if (characters == 0 || characters > kLongestSetupName) {
    return QuotingMessage(Shown(shown) + " wants a name of 1 to " +
                              std::to_string(kLongestSetupName) + " characters, not ",
                          value);
  }
  options.setup_name = std::string(value);
  return std::nullopt;
}

// -------- Every host but the page

Refusal ReadHost(std::string_view shown, std::string_view value, Options& options) {
  // The page is no host a command line can choose.
  const std::optional<HostKind> named = HostNamed(value);
  if (!named || *named == HostKind::Page) {
    const std::initializer_list<std::string_view> hosts = {
        NameOf(HostKind::Terminal), NameOf(HostKind::Window), NameOf(HostKind::Headless)};
    return QuotingMessage(Shown(shown) + " wants " + ChoiceList(hosts) + ", not ", value);
  }
  options.host = *named;
  return std::nullopt;
}

// -------- Terminal and window hosts

Refusal ReadAudio(std::string_view shown, std::string_view value, Options& options) {
  if (!OneOf(value, {"sdl", "none"})) {
    return QuotingMessage(Shown(shown) + " wants " + ChoiceList({"sdl", "none"}) + ", not ", value);
  }
  options.audio = value == "none" ? AudioOutput::None : AudioOutput::Sdl;
  return std::nullopt;
}

Refusal ReadAudioBuffer(std::string_view shown, std::string_view value, Options& options) {
  const auto buffer_ms = WholeNumber(value, 1, kLongestAudioBuffer.count());
  if (!buffer_ms) {
    return QuotingMessage(Shown(shown) + " wants a whole number of milliseconds from 1 to " +
                              std::to_string(kLongestAudioBuffer.count()) + ", not ",
                          value);
  }
  options.audio_buffer = std::chrono::milliseconds(*buffer_ms);
  return std::nullopt;
}

// A check-up's seed as its record's id shows it: 1 to 16 hex digits.
Refusal ReadCheckUpSeed(std::string_view shown, std::string_view value, Options& options) {
  constexpr std::size_t kMostDigits = 16;
  std::uint64_t seed = 0;
  bool hex = !value.empty() && value.size() <= kMostDigits;
  for (const char c : value) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) hex = false;
    seed = seed << 4 | std::uint64_t(digit & 0xf);
  }
  if (!hex) {
    return QuotingMessage(
        Shown(shown) + " wants 1 to 16 hex digits, as a check-up's id in its record, not ", value);
  }
  options.check_up_seed = seed;
  return std::nullopt;
}

// -------- Window host

Refusal ReadScale(std::string_view shown, std::string_view value, Options& options) {
  if (value == "fit") {
    options.window_scale.reset();
    return std::nullopt;
  }
  const auto factor = WholeNumber(value, 1, kMostWindowScale);
  if (!factor) {
    return QuotingMessage(Shown(shown) + " wants fit or a whole number from 1 to " +
                              std::to_string(kMostWindowScale) + ", not ",
                          value);
  }
  options.window_scale = int(*factor);
  return std::nullopt;
}

// -------- Headless host

Refusal ReadSnapshot(std::string_view shown, std::string_view value, Options& options) {
  const auto at = VirtualTime(value, 0);
  if (!at) return VirtualTimeRefusal(shown, value, 0);
  if (options.snapshots.size() == kMostSnapshots) {
    return Shown(shown) + " is taken at most " + std::to_string(kMostSnapshots) + " times";
  }
  options.snapshots.push_back(*at);
  return std::nullopt;
}

Refusal ReadMaxTime(std::string_view shown, std::string_view value, Options& options) {
  const auto at = VirtualTime(value, 1);
  if (!at) return VirtualTimeRefusal(shown, value, 1);
  options.max_time = *at;
  return std::nullopt;
}

Refusal ReadCursor(std::string_view shown, std::string_view value, Options& options) {
  const std::size_t comma = value.find(',');
  const auto col = comma == std::string_view::npos
                       ? std::nullopt
                       : WholeNumber(value.substr(0, comma), 1, machine::kColumns);
  const auto row = comma == std::string_view::npos
                       ? std::nullopt
                       : WholeNumber(value.substr(comma + 1), 1, machine::kRows);
  if (!col || !row) {
    return QuotingMessage(Shown(shown) + " wants COL,ROW from 1,1 to " +
                              std::to_string(machine::kColumns) + "," +
                              std::to_string(machine::kRows) + ", not ",
                          value);
  }
  options.cursor_col = int(*col);
  options.cursor_row = int(*row);
  return std::nullopt;
}

constexpr Hosts kHeadless = {HostKind::Headless};
constexpr Hosts kWindow = {HostKind::Window};
constexpr Hosts kRealTime = {HostKind::Terminal, HostKind::Window};
constexpr Hosts kRealTimeAndPage = {HostKind::Terminal, HostKind::Window, HostKind::Page};
constexpr Hosts kScreenGiven = {HostKind::Headless, HostKind::Window};

std::vector<SettingRow> Rows() {
  const std::string latest = std::to_string(kLatestVirtualTime.count());
  return {
      {"volume", "PERCENT", Takes::Value, kEveryHost,
       "Loudness, a whole number from 0 to 100 (20):\nthe tone's fundamental peaks at -5.9 dBFS\n"
       "at 100, -19.8 at 20, 6 dB lower each halving",
       ReadVolume},
      {"level", "DBFS", Takes::Value, kEveryHost,
       "Loudness as the peak of the tone's fundamental,\n" + LevelRange() +
           " dBFS such as -32.5, in place of\n--volume (a speaker tone below 8 kHz peaks up\nto "
           "0.7 dB lower)",
       ReadLevel},
      {"tone", "speaker|sine", Takes::Value, kEveryHost,
       "The speaker's band-limited square wave\n(default), or a pure sine", ReadTone},
      {"ear", "both|left|right", Takes::Value, kEveryHost,
       "Both ears (default), or the left or right only", ReadEar},
      {"setup", "NAME", Takes::Value, kEveryHost,
       "What you listen with, such as \"HD 600\": the\nrecord keeps it, and the history "
       "compares\nruns of one setup",
       ReadSetupName},

      {"tones", "FILE", Takes::Value, kCommandLineHosts,
       "Log what the speaker plays, CSV at_ms,divisor,hz,\na row as each change happens",
       [](std::string_view, std::string_view value, Options& options) {
         return ReadPath(options.tones, value);
       }},
      {"wav", "FILE", Takes::Value, kCommandLineHosts,
       "Also write the sound as a 48 kHz stereo WAV\n('-': standard output, headless only)",
       [](std::string_view, std::string_view value, Options& options) {
         return ReadPath(options.wav, value);
       }},
      {"wav-format", "s16|f32", Takes::Value, kCommandLineHosts,
       "The --wav file's samples: 16-bit (default),\nor 32-bit float, which shows the tone's "
       "floor\nbelow the -91 dB 16 bits can show",
       [](std::string_view shown, std::string_view value, Options& options) -> Refusal {
         if (!OneOf(value, {"s16", "f32"})) {
           return QuotingMessage(Shown(shown) + " wants " + ChoiceList({"s16", "f32"}) + ", not ",
                                 value);
         }
         options.wav_samples = value == "f32" ? WavSamples::F32 : WavSamples::S16;
         return std::nullopt;
       }},
      {"result", "FILE", Takes::Value, kCommandLineHosts,
       "Append a JSON line on the run: its outcome\n(sweep, quit, break, error or host_ended), "
       "the\nresult shown, the tone at the key and at the\noutput. Default for the terminal and "
       "window:\n$XDG_STATE_HOME/tonalux/results.jsonl, or\n~/.local/state/tonalux/results.jsonl",
       [](std::string_view, std::string_view value, Options& options) {
         return ReadPath(options.result, value);
       }},
      {"no-result", "", Takes::Nothing, kCommandLineHosts,
       "Keep no record of the run, not even the\ndefault one",
       [](std::string_view, std::string_view, Options& options) {
         options.no_result = true;
         return Refusal();
       }},
      {"host", "terminal|window|headless", Takes::Value, kCommandLineHosts,
       "Where to run: this terminal (default), a window\nof its own, or headless", ReadHost},

      {"audio", "sdl|none", Takes::Value, kRealTime,
       "The sound card (default), or silence; with no\nusable device it stops (exit 4)", ReadAudio},
      {"audio-buffer", "MS", Takes::Value, kRealTime,
       "The sound card's buffer, 1 to " + std::to_string(kLongestAudioBuffer.count()) + " ms (" +
           std::to_string(kDefaultAudioBuffer.count()) +
           "):\nsound reaches the card about twice this\nand 1 ms after the program plays "
           "it;\nraise it if the sound drops out",
       ReadAudioBuffer},

      {"window", "", Takes::Nothing, kWindow,
       "Run in a window of its own (short for --host\nwindow)",
       [](std::string_view, std::string_view, Options&) { return Refusal(); }, "host", "window"},
      {"scale", "N|fit", Takes::Value, kWindow,
       "Each pixel of the picture as N by N (less\nwhen the display is smaller), or the "
       "picture\nfit "
       "to the window at 4:3 (fit)",
       ReadScale},

      {"headless", "", Takes::Nothing, kHeadless,
       "Run on a virtual clock, keys from a script\n(short for --host headless)",
       [](std::string_view, std::string_view, Options&) { return Refusal(); }, "host", "headless"},
      {"keys", "SCRIPT", Takes::Value, kHeadless,
       "Keys typed at virtual times: KEY@MS ..., in\nnon-decreasing time",
       [](std::string_view, std::string_view value, Options& options) {
         options.keys = std::string(value);
         return Refusal();
       }},
      {"report", "FILE", Takes::Value, kHeadless, "Write a JSON report ('-': standard output)",
       [](std::string_view, std::string_view value, Options& options) {
         return ReadPath(options.report, value);
       }},
      {"snapshot", "MS", Takes::Values, kHeadless,
       "Add the screen at this virtual time to the\nreport, 0 to " + latest + " (repeatable, " +
           std::to_string(kMostSnapshots) + "\ntimes at most)",
       ReadSnapshot},
      {"screenshot", "FILE.png", Takes::Value, kHeadless,
       "PNG pictures of the screen as a VGA shows it:\nFILE.png at the end, FILE-MS.png at "
       "each\n--snapshot",
       [](std::string_view, std::string_view value, Options& options) {
         return ReadPath(options.screenshot, value);
       }},
      {"cursor", "COL,ROW", Takes::Value, kHeadless, "The user's cursor at start (1,1)",
       ReadCursor},
      {"sound-check", "", Takes::Nothing, kRealTime,
       "Play 1 kHz in the left ear, the right, then\nboth, about a second each, saying which;\n"
       "then the output's device, rate, buffer,\nlatency and highest tone. No test is run",
       [](std::string_view, std::string_view, Options& options) {
         options.sound_check = true;
         return Refusal();
       }},
      {"check-up", "", Takes::Nothing, kRealTime,
       "A guided check-up of about 15 minutes: the\nchannels, headphones, reaction time, three\n"
       "rising sweeps per ear and catch trials; a\nresult per ear and how far it holds",
       [](std::string_view, std::string_view, Options& options) {
         options.check_up = true;
         return Refusal();
       }},
      {"check-up-seed", "ID", Takes::Value, kRealTimeAndPage,
       "The check-up's order from this id, 1 to 16\nhex digits (as a record's check_up): the\n"
       "same tones in the same order again (the\npage: ?check-up-seed=ID, for its Check-up)",
       ReadCheckUpSeed},
      {"mono", "", Takes::Nothing, kHeadless, "A monochrome adapter",
       [](std::string_view, std::string_view, Options& options) {
         options.mono = true;
         return Refusal();
       }},
      {"max-ms", "MS", Takes::Value, kHeadless,
       "End the run at this virtual time, 1 to\n" + latest + " (" +
           std::to_string(kDefaultMaxTime.count()) + ")",
       ReadMaxTime},

      {"user-screen", "FILE", Takes::Value, kScreenGiven,
       "The user's screen at start: up to 25 lines of\nUTF-8 text",
       [](std::string_view, std::string_view value, Options& options) {
         return ReadPath(options.user_screen, value);
       }},
  };
}

// The hosts in the order headings and messages name them, each as --help
// names it, with how to choose it.
struct HostHeading {
  HostKind kind;
  std::string_view heading;
};
constexpr std::array<HostHeading, 4> kHostHeadings = {{
    {HostKind::Terminal, "terminal host (the default)"},
    {HostKind::Headless, "headless host (--headless)"},
    {HostKind::Window, "window host (--host window)"},
    {HostKind::Page, "the page"},
}};

}  // namespace

std::span<const SettingRow> SettingTable() {
  static const std::vector<SettingRow> rows = Rows();
  return rows;
}

const SettingRow* FindSetting(std::string_view name) {
  for (const SettingRow& row : SettingTable()) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

std::string HostsHeading(Hosts hosts) {
  if (hosts == kEveryHost) return "Every host, and the page's address (?volume=35&ear=left)";
  if (hosts == kCommandLineHosts) return "Every host but the page";
  std::string heading;
  for (const HostHeading& host : kHostHeadings) {
    if (!hosts.Has(host.kind)) continue;
    heading += heading.empty() ? "" : " and ";
    heading += host.heading;
  }
  if (!heading.empty()) heading[0] = char(heading[0] - 'a' + 'A');
  return heading;
}

std::string HostsNamed(Hosts hosts) {
  std::string named;
  for (const HostHeading& host : kHostHeadings) {
    if (!hosts.Has(host.kind)) continue;
    named += named.empty() ? "the " : " and ";
    named += NameOf(host.kind);
    named += " host";
  }
  return named;
}

}  // namespace host
