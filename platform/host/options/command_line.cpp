// Command line parsing with CLI11, every error reported on one line.
#include "platform/host/options/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <string_view>

#include "platform/host/core/messages.h"
#include "platform/machine/memory.h"

namespace host {

namespace {

constexpr const char* kDescription =
    "tonalux: a text-mode hearing test. A tone sweeps in frequency; press any key the\n"
    "moment you can no longer hear it. With no options it runs in this terminal.";

constexpr const char* kFooter =
    "Keys:\n"
    "  At the menu: 1 the rising sweep (8 to 32000 Hz), 2 the falling sweep\n"
    "  (79 to 1 Hz), 3 the running frequency display on or off, ESC quits.\n"
    "  During a sweep, press any key the moment you can no longer hear the tone.\n"
    "  After the verdict, any key leaves. Ctrl-C is the Break key (exit code 255);\n"
    "  Ctrl-Z suspends, fg goes on. In the window, Ctrl+F5 saves a picture of it\n"
    "  in the current folder (tonalux-YYYYMMDD-HHMMSS.png); the program never\n"
    "  sees that key.\n"
    "\n"
    "Exit codes:\n"
    "  0    done\n"
    "  255  ended by Ctrl-C (the Break key)\n"
    "  203  the program's own run-time error\n"
    "  2    bad options or input\n"
    "  3    the headless host ended the run: the key script ran out, or the run\n"
    "       reached --max-ms\n"
    "  4    no usable audio device (--audio none runs silently)\n"
    "  5    an output could not be written\n"
    "  6    the window was closed during the test\n"
    "  70   internal error\n";

constexpr const char* kBothHosts = "Every host";
constexpr const char* kTerminalHost = "Terminal host (the default) and window host";
constexpr const char* kHeadlessHost = "Headless host (--headless)";
constexpr const char* kWindowHost = "Window host (--host window)";

// The most pixels a side the window may scale each of the picture's to.
constexpr int kMostWindowScale = 8;

struct UsageError {
  std::string message;
};

// A whole decimal number from min to max; anything else, or a number out of
// range, is nothing.
std::optional<std::int64_t> WholeNumber(std::string_view text, std::int64_t min, std::int64_t max) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value < min || value > max) return std::nullopt;
  return value;
}

// A decimal number such as -32.5 from min to max, digits only: no exponent,
// no infinity; anything else is nothing.
std::optional<double> DecimalNumber(std::string_view text, double min, double max) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (error != std::errc() || stop != end || !std::isfinite(value) || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

std::chrono::milliseconds VirtualTime(std::string_view option, const std::string& text,
                                      std::int64_t least) {
  const auto ms = WholeNumber(text, least, kLatestVirtualTime.count());
  if (!ms) {
    throw UsageError{QuotingMessage(std::string(option) + " wants whole ms from " +
                                        std::to_string(least) + " to " +
                                        std::to_string(kLatestVirtualTime.count()) + ", not ",
                                    text)};
  }
  return std::chrono::milliseconds(*ms);
}

void ParseCursor(const std::string& text, Options& options) {
  const std::size_t comma = text.find(',');
  const std::string_view view(text);
  const auto col = comma == std::string::npos
                       ? std::nullopt
                       : WholeNumber(view.substr(0, comma), 1, machine::kColumns);
  const auto row = comma == std::string::npos
                       ? std::nullopt
                       : WholeNumber(view.substr(comma + 1), 1, machine::kRows);
  if (!col || !row) {
    throw UsageError{QuotingMessage("--cursor wants COL,ROW from 1,1 to " +
                                        std::to_string(machine::kColumns) + "," +
                                        std::to_string(machine::kRows) + ", not ",
                                    text)};
  }
  options.cursor_col = int(*col);
  options.cursor_row = int(*row);
}

// An option given to the host that does not take it would be ignored: refused.
void CheckHostOptions(const CLI::App& app, HostKind host) {
  if (host != HostKind::Window && app.count("--scale") > 0) {
    throw UsageError{"--scale is for the window host: add --host window"};
  }
  if (host == HostKind::Headless) {
    for (const char* name : {"--audio", "--audio-buffer"}) {
      if (app.count(name) > 0) {
        throw UsageError{std::string(name) +
                         " is for the terminal host: a headless run is silent (see --wav)"};
      }
    }
    return;
  }
  for (const char* name : {"--keys", "--report", "--snapshot", "--screenshot", "--user-screen",
                           "--cursor", "--mono", "--max-ms"}) {
    // The window shows a user's screen of the file's text.
    if (host == HostKind::Window && std::string_view(name) == "--user-screen") continue;
    if (app.count(name) > 0) {
      throw UsageError{std::string(name) + " is for the headless host: add --headless"};
    }
  }
}

}  // namespace

std::variant<Options, Settled> ParseCommandLine(int argc, char** argv) {
  Options options;
  CLI::App app{kDescription, "tonalux"};
  app.footer(kFooter);
  app.set_version_flag("--version", std::string("tonalux ") + TONALUX_VERSION);
  std::string max_time = std::to_string(options.max_time.count());
  std::vector<std::string> snapshots;
  std::string cursor = "1,1";
  std::string volume = std::to_string(options.sound.volume_percent);
  std::string tone = "speaker";
  std::string ear = "both";
  std::string audio = "sdl";
  std::string audio_buffer = std::to_string(options.audio_buffer.count());
  std::string host_name = "terminal";
  std::string scale = "fit";
  bool headless = false;
  const std::string latest = std::to_string(kLatestVirtualTime.count());

  app.add_option("--tones", options.tones,
                 "Log what the speaker plays, CSV at_ms,divisor,hz,\na row as each change happens")
      ->type_name("FILE")
      ->group(kBothHosts);
  app.add_option("--wav", options.wav,
                 "Also write the sound as a 48 kHz 16-bit stereo\nWAV ('-': standard output, "
                 "headless only)")
      ->type_name("FILE")
      ->group(kBothHosts);
  app.add_option("--result", options.result,
                 "Append a JSON line on the run: its outcome\n(sweep, quit, break, error or "
                 "host_ended), the\nresult shown, the tone at the key and at the\noutput. "
                 "Default for the terminal and window:\n$XDG_STATE_HOME/tonalux/results.jsonl, "
                 "or\n~/.local/state/tonalux/results.jsonl")
      ->type_name("FILE")
      ->group(kBothHosts);
  app.add_flag("--no-result", options.no_result,
               "Keep no record of the run, not even the\ndefault one")
      ->group(kBothHosts);
  app.add_option("--volume", volume,
                 "Loudness, a whole number from 0 to 100 (20):\nthe tone's fundamental peaks at "
                 "-5.9 dBFS\nat 100, -19.8 at 20, 6 dB lower each halving")
      ->type_name("PERCENT")
      ->group(kBothHosts);
  std::string level;
  app.add_option("--level", level,
                 "Loudness as the peak of the tone's fundamental,\n-100 to -6 dBFS, in place of "
                 "--volume (a\nspeaker tone below 8 kHz peaks up to 0.7 dB\nlower)")
      ->type_name("DBFS")
      ->group(kBothHosts);
  app.add_option("--tone", tone,
                 "The speaker's band-limited square wave\n(default), or a pure sine")
      ->type_name("speaker|sine")
      ->group(kBothHosts);
  app.add_option("--ear", ear, "Both ears (default), or the left or right only")
      ->type_name("both|left|right")
      ->group(kBothHosts);

  app.add_option("--audio", audio,
                 "The sound card (default), or silence; with no\nusable device it stops (exit 4)")
      ->type_name("sdl|none")
      ->group(kTerminalHost);
  app.add_option("--audio-buffer", audio_buffer,
                 "The sound card's buffer, 1 to " + std::to_string(kLongestAudioBuffer.count()) +
                     " ms (" + std::to_string(kDefaultAudioBuffer.count()) +
                     "):\nsound reaches the card about twice this\nand 1 ms after the "
                     "program plays it;\nraise it if the sound drops out")
      ->type_name("MS")
      ->group(kTerminalHost);

  app.add_option("--host", host_name,
                 "Where to run: this terminal (default), a window\nof its own, or headless")
      ->type_name("terminal|window|headless")
      ->group(kBothHosts);
  app.add_option("--scale", scale,
                 "Each pixel of the picture as N by N (less\nwhen the display is smaller), or the "
                 "picture\nfit to the window at 4:3 (fit)")
      ->type_name("N|fit")
      ->group(kWindowHost);
  app.add_flag("--headless", headless,
               "Run on a virtual clock, keys from a script\n(short for --host headless)")
      ->group(kHeadlessHost);
  app.add_option("--keys", options.keys,
                 "Keys typed at virtual times: KEY@MS ..., in\nnon-decreasing time")
      ->type_name("SCRIPT")
      ->group(kHeadlessHost);
  app.add_option("--report", options.report, "Write a JSON report ('-': standard output)")
      ->type_name("FILE")
      ->group(kHeadlessHost);
  app.add_option(
         "--snapshot", snapshots,
         "Add the screen at this virtual time to the\nreport, 0 to " + latest + " (repeatable)")
      ->type_name("MS")
      ->group(kHeadlessHost);
  app.add_option("--screenshot", options.screenshot,
                 "PNG pictures of the screen as a VGA shows it:\nFILE.png at the end, FILE-MS.png "
                 "at each\n--snapshot")
      ->type_name("FILE.png")
      ->group(kHeadlessHost);
  app.add_option("--user-screen", options.user_screen,
                 "The user's screen at start: up to 25 lines of\nUTF-8 text (the window's too)")
      ->type_name("FILE")
      ->group(kHeadlessHost);
  app.add_option("--cursor", cursor, "The user's cursor at start (1,1)")
      ->type_name("COL,ROW")
      ->group(kHeadlessHost);
  app.add_flag("--mono", options.mono, "A monochrome adapter")->group(kHeadlessHost);
  app.add_option("--max-ms", max_time,
                 "End the run at this virtual time, 1 to\n" + latest + " (3600000)")
      ->type_name("MS")
      ->group(kHeadlessHost);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help() << std::flush;
    return Settled{std::cout ? kExitSuccess : kExitWriteFailed};
  } catch (const CLI::CallForVersion& version) {
    std::cout << version.what() << "\n" << std::flush;
    return Settled{std::cout ? kExitSuccess : kExitWriteFailed};
  } catch (const CLI::ParseError& error) {
    std::string message = error.what();
    for (char& c : message) {
      if (c == '\n') c = ' ';
    }
    std::cerr << "tonalux: " << Escaped(message) << " (see --help)\n";
    return Settled{kExitUsage};
  }

  try {
    const auto one_of = [](std::string_view option, const std::string& value,
                           std::initializer_list<std::string_view> names) {
      if (std::find(names.begin(), names.end(), value) != names.end()) return;
      std::string list;
      for (const std::string_view name : names) {
        list += list.empty() ? "" : name == *std::prev(names.end()) ? " or " : ", ";
        list += name;
      }
      throw UsageError{QuotingMessage(std::string(option) + " wants " + list + ", not ", value)};
    };
    one_of("--host", host_name, {"terminal", "window", "headless"});
    options.host = host_name == "window"     ? HostKind::Window
                   : host_name == "headless" ? HostKind::Headless
                                             : HostKind::Terminal;
    if (headless) {
      if (app.count("--host") > 0 && options.host != HostKind::Headless) {
        throw UsageError{"--headless and --host " + host_name + " ask for two hosts"};
      }
      options.host = HostKind::Headless;
    }
    CheckHostOptions(app, options.host);
    if (options.no_result && options.result) {
      throw UsageError{"--result and --no-result: give one"};
    }
    options.max_time = VirtualTime("--max-ms", max_time, 1);
    for (const std::string& at : snapshots) {
      options.snapshots.push_back(VirtualTime("--snapshot", at, 0));
    }
    if (options.screenshot == "-" && !options.snapshots.empty()) {
      throw UsageError{"--screenshot - is one picture: give a FILE.png for --snapshot"};
    }
    ParseCursor(cursor, options);
    const auto percent = WholeNumber(volume, 0, kMaxVolumePercent);
    if (!percent) {
      throw UsageError{QuotingMessage(
          "--volume wants a whole number from 0 to " + std::to_string(kMaxVolumePercent) + ", not ",
          volume)};
    }
    options.sound.volume_percent = int(*percent);
    if (app.count("--level") > 0) {
      if (app.count("--volume") > 0) {
        throw UsageError{"--level and --volume both set the loudness: give one"};
      }
      options.sound.level_dbfs = DecimalNumber(level, kQuietestLevelDbfs, kLoudestLevelDbfs);
      if (!options.sound.level_dbfs) {
        throw UsageError{QuotingMessage(
            "--level wants dBFS from -100 to -6, such as -40 or -32.5, not ", level)};
      }
    }
    one_of("--tone", tone, {"speaker", "sine"});
    one_of("--ear", ear, {"both", "left", "right"});
    one_of("--audio", audio, {"sdl", "none"});
    const auto buffer_ms = WholeNumber(audio_buffer, 1, kLongestAudioBuffer.count());
    if (!buffer_ms) {
      throw UsageError{
          QuotingMessage("--audio-buffer wants a whole number of milliseconds from 1 to " +
                             std::to_string(kLongestAudioBuffer.count()) + ", not ",
                         audio_buffer)};
    }
    options.audio_buffer = std::chrono::milliseconds(*buffer_ms);
    if (scale != "fit") {
      const auto factor = WholeNumber(scale, 1, kMostWindowScale);
      if (!factor) {
        throw UsageError{QuotingMessage("--scale wants fit or a whole number from 1 to " +
                                            std::to_string(kMostWindowScale) + ", not ",
                                        scale)};
      }
      options.window_scale = int(*factor);
    }
  } catch (const UsageError& error) {
    std::cerr << "tonalux: " << error.message << "\n";
    return Settled{kExitUsage};
  }
  options.sound.shape = tone == "sine" ? ToneShape::Sine : ToneShape::Speaker;
  options.sound.ear = ear == "left" ? Ear::Left : ear == "right" ? Ear::Right : Ear::Both;
  options.audio = audio == "none" ? AudioOutput::None : AudioOutput::Sdl;
  return options;
}

}  // namespace host
