// Command line parsing with CLI11, every error reported on one line.
#include "platform/host/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

namespace host {

namespace {

constexpr const char* kDescription =
    "tonalux: a text-mode hearing test. A tone sweeps in frequency; press any key the\n"
    "moment you can no longer hear it. With no options it runs in this terminal.";

bool ParseCursor(const std::string& text, Options& options) {
  int col = 0;
  int row = 0;
  char extra = 0;
  if (std::sscanf(text.c_str(), "%d,%d%c", &col, &row, &extra) != 2) return false;
  if (col < 1 || col > 80 || row < 1 || row > 25) return false;
  options.cursor_col = col;
  options.cursor_row = row;
  return true;
}

}  // namespace

std::variant<Options, Settled> ParseCommandLine(int argc, char** argv) {
  Options options;
  CLI::App app{kDescription, "tonalux"};
  app.set_version_flag("--version", std::string("tonalux ") + TONALUX_VERSION);
  std::string cursor = "1,1";

  app.add_flag("--headless", options.headless,
               "Run on the headless host's virtual clock, with scripted keys");
  app.add_option("--keys", options.keys, "Headless: keys typed at virtual times, 'KEY@MS ...'");
  app.add_option("--report", options.report, "Headless: write a JSON report to FILE ('-': stdout)");
  app.add_option("--snapshot", options.snapshot_ms, "Headless: add the screen at MS to the report")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--user-screen", options.user_screen,
                 "Headless: the user's screen at start, up to 25 lines of UTF-8 text");
  app.add_option("--cursor", cursor, "Headless: the user's cursor at start, COL,ROW (1,1)");
  app.add_flag("--mono", options.mono, "Headless: a monochrome adapter");
  app.add_option("--max-ms", options.max_ms, "Headless: end the run at this virtual time (3600000)")
      ->check(CLI::PositiveNumber);
  app.add_option("--tones", options.tones, "Write the speaker's events as CSV to FILE");
  app.add_option("--wav", options.wav, "Write what the speaker plays to a 48 kHz 16-bit WAV FILE");
  app.add_option("--volume", options.sound.volume_percent, "Loudness in percent, 0-100 (20)")
      ->check(CLI::Range(0, 100));
  std::string tone = "speaker";
  app.add_option("--tone", tone, "speaker: the band-limited square wave; sine: a pure tone")
      ->check(CLI::IsMember({"speaker", "sine"}));
  std::string ear = "both";
  app.add_option("--ear", ear, "Play to both ears, or the left or right only")
      ->check(CLI::IsMember({"both", "left", "right"}));
  app.add_option("--audio", options.audio, "Terminal: sound output, sdl or none (sdl)")
      ->check(CLI::IsMember({"sdl", "none"}));

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return Settled{0};
  } catch (const CLI::CallForVersion& version) {
    std::cout << version.what() << "\n";
    return Settled{0};
  } catch (const CLI::ParseError& error) {
    std::string message = error.what();
    for (char& c : message) {
      if (c == '\n') c = ' ';
    }
    std::cerr << "tonalux: " << message << " (see --help)\n";
    return Settled{kExitUsage};
  }
  options.sound.shape = tone == "sine" ? ToneShape::Sine : ToneShape::Speaker;
  options.sound.ear = ear == "left" ? Ear::Left : ear == "right" ? Ear::Right : Ear::Both;
  if (!ParseCursor(cursor, options)) {
    std::cerr << "tonalux: --cursor wants COL,ROW with COL in 1..80 and ROW in 1..25, not '"
              << cursor << "'\n";
    return Settled{kExitUsage};
  }
  return options;
}

}  // namespace host
