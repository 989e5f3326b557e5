// The command line, read with CLI11: its words become the settings' given
// values, which the one parser reads; --help is made from the settings' table.
#include "platform/host/options/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <deque>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/host/core/history_bounds.h"
#include "platform/host/core/messages.h"
#include "platform/host/core/setting_table.h"
#include "platform/host/options/nearest_name.h"

namespace host {

namespace {

constexpr const char* kHistoryHeading = "Earlier runs (--history)";

constexpr const char* kDescription =
    "tonalux: a text-mode hearing test. A tone sweeps in frequency; press any key the\n"
    "moment you can no longer hear it. With no options it runs in this terminal.";

constexpr const char* kKeys =
    "Keys:\n"
    "  At the menu: 1 the rising sweep (8 to 32000 Hz, first heard at 24 Hz),\n"
    "  2 the falling sweep (79 to 1 Hz), 3 the running frequency display on or\n"
    "  off, ESC quits.\n"
    "  During a sweep, press any key the moment you can no longer hear the tone.\n"
    "  After the verdict, any key leaves. Ctrl-C is the Break key (exit code 255);\n"
    "  Ctrl-Z suspends, fg goes on. In the window, Ctrl+F5 saves a picture of it\n"
    "  in the current folder (tonalux-YYYYMMDD-HHMMSS.png); the program never\n"
    "  sees that key. After the program ends there, L, R or B runs the test again\n"
    "  for the left, right or both ears.\n"
    "\n"
    "Numbers:\n"
    "  Decimal digits, a leading - for a value below zero and, for --level, one\n"
    "  point: no +, exponent or spaces. Any such number in range is taken.\n";

std::string Footer() {
  std::string footer = std::string(kKeys) + "\nExit codes:\n";
  for (const ExitCodeMeaning& exit : kExitCodeMeanings) {
    std::string code = std::to_string(exit.code);
    code.resize(5, ' ');
    std::string meaning(exit.meaning);
    for (std::size_t at = meaning.find('\n'); at != std::string::npos;
         at = meaning.find('\n', at + 1)) {
      meaning.insert(at + 1, 7, ' ');
    }
    footer += "  " + code + meaning + "\n";
  }
  return footer;
}

// What --help or --version prints, on standard output; a failed write is
// exit 5 with its line, as every output's is.
Settled Printed(const std::string& text, std::string_view option) {
  std::cout << text << std::flush;
  if (std::cout) return Settled{kExitSuccess};
  std::cerr << "tonalux: cannot write standard output (" << option << ")\n";
  return Settled{kExitWriteFailed};
}

// Each setting of the table as an option that takes its words as given: the
// settings' parser reads them, so that the page's address meets the same rules.
// A flag is read by CLI11 as a bool, so that --mono=false is no --mono.
struct Declared {
  struct Setting {
    const SettingRow* row;
    CLI::Option* option;
    const bool* set;  // a flag's value
  };
  std::vector<Setting> settings;
  std::deque<bool> flags;  // where the flags' values live, which never move
};

void DeclareSettings(CLI::App& app, Declared& declared) {
  for (const SettingRow& row : SettingTable()) {
    const std::string name = "--" + std::string(row.name);
    const bool* set = nullptr;
    CLI::Option* option = nullptr;
    if (row.takes == Takes::Nothing) {
      bool& flag = declared.flags.emplace_back(false);
      option = app.add_flag(name, flag, row.help);
      set = &flag;
    } else {
      option = app.add_option(name, row.help)
                   ->type_name(std::string(row.value_name))
                   ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
      if (row.takes == Takes::Values) {
        option->expected(1, CLI::detail::expected_max_vector_size)->allow_extra_args();
      }
    }
    option->group(HostsHeading(row.hosts));
    declared.settings.push_back({&row, option, set});
  }
}

// The settings as the command line gave them, in the table's order.
std::vector<GivenSetting> GivenSettings(const Declared& declared) {
  std::vector<GivenSetting> given;
  for (const auto& [row, option, set] : declared.settings) {
    if (set != nullptr) {
      if (*set) given.push_back({std::string(row->name), ""});
      continue;
    }
    for (const std::string& value : option->results()) {
      given.push_back({std::string(row->name), value});
    }
  }
  return given;
}

// --history runs nothing: its options are the command line's own, not settings.
struct HistoryOptions {
  HistoryRequest request;
  std::vector<std::string> history_files, more_files;
  CLI::Option* history = nullptr;
  CLI::Option* plot = nullptr;
  CLI::Option* all = nullptr;
  CLI::Option* csv = nullptr;
  CLI::Option* files = nullptr;  // the files given after --history's other options
};

void DeclareHistory(CLI::App& app, HistoryOptions& h) {
  h.history =
      app.add_option("--history", h.history_files,
                     "Show the records of earlier runs (the default\nfile's, or the "
                     "FILEs' merged): a table, a\nsummary per ear and a chart, with no test;\n"
                     "the newest " +
                         std::to_string(kMostRecordLines) + " records and " +
                         std::to_string(kMostRecordBytes >> 20) + " MiB of all\nthe files at most")
          ->type_name("[FILE]")
          ->expected(0, CLI::detail::expected_max_vector_size)
          ->group(kHistoryHeading);
  h.plot =
      app.add_option("--plot", h.request.plot, "With --history, the chart as a PNG picture too")
          ->type_name("FILE.png")
          ->group(kHistoryHeading);
  h.all =
      app.add_flag("--all", h.request.all_runs, "With --history, the silent and headless runs\ntoo")
          ->group(kHistoryHeading);
  h.csv = app.add_flag("--csv", h.request.csv,
                       "With --history, the table as CSV for a\nspreadsheet, in place of the text")
              ->group(kHistoryHeading);
  h.files = app.add_option("files", h.more_files)->group("");
}

// The history asked for, a refusal, or nothing when the command line asks for a run.
using Parsed = std::variant<Options, Settled, HistoryRequest>;
std::optional<Parsed> HistoryAskedFor(HistoryOptions& h, const Declared& declared) {
  if (h.history->count() > 0) {
    for (const auto& [row, option, set] : declared.settings) {
      if (option->count() == 0) continue;
      std::cerr << "tonalux: --history shows earlier runs and takes no --" << row->name << "\n";
      return Settled{kExitUsage};
    }
    // Given no files, CLI11 hands --history one empty value.
    for (std::string& file : h.history_files) {
      if (!file.empty()) h.request.files.push_back(std::move(file));
    }
    for (std::string& file : h.more_files) h.request.files.push_back(std::move(file));
    return h.request;
  }
  for (const CLI::Option* option : {h.plot, h.all, h.csv}) {
    if (option->count() == 0) continue;
    std::cerr << "tonalux: " << option->get_name() << " is for --history\n";
    return Settled{kExitUsage};
  }
  if (h.files->count() > 0) {
    std::cerr << "tonalux: "
              << QuotingMessage("unexpected argument ", h.more_files.front(), " (see --help)")
              << "\n";
    return Settled{kExitUsage};
  }
  return std::nullopt;
}

// The first word that names no option, in the command line's order, and the
// option it most likely meant.
std::string UnknownWords(const CLI::App& app, int argc, char** argv) {
  const std::vector<std::string> unknown = app.remaining();
  if (unknown.empty()) return "unknown option (see --help)";
  std::string first = unknown.front();
  for (int i = 1; i < argc; ++i) {
    if (std::find(unknown.begin(), unknown.end(), argv[i]) == unknown.end()) continue;
    first = argv[i];
    break;
  }
  std::string more;
  if (unknown.size() > 1) more = " and " + std::to_string(unknown.size() - 1) + " more";
  if (!first.starts_with('-'))
    return QuotingMessage("unexpected argument ", first, more + " (see --help)");
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back(name);
  }
  // The name as typed, without its dashes or a value, in the options' case.
  std::string word = first.substr(std::min(first.find_first_not_of('-'), first.size()));
  word = word.substr(0, word.find('='));
  for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
  const std::optional<std::string> nearest = NearestName(word, names);
  const std::string hint = nearest ? ": did you mean --" + *nearest + "?" : "";
  return QuotingMessage("unknown option ", first, more + hint + " (see --help)");
}

// CLI11's reading of the words: nothing, or the end of the command (--help,
// --version or an error).
std::optional<Settled> ReadWords(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    return Printed(app.help(), "--help");
  } catch (const CLI::CallForVersion& version) {
    return Printed(std::string(version.what()) + "\n", "--version");
  } catch (const CLI::ExtrasError&) {
    std::cerr << "tonalux: " << UnknownWords(app, argc, argv) << "\n";
    return Settled{kExitUsage};
  } catch (const CLI::ParseError& error) {
    std::string message = error.what();
    for (char& c : message) {
      if (c == '\n') c = ' ';
    }
    std::cerr << "tonalux: " << Escaped(message) << " (see --help)\n";
    return Settled{kExitUsage};
  }
  return std::nullopt;
}

}  // namespace

std::variant<Options, Settled, HistoryRequest> ParseCommandLine(int argc, char** argv) {
  CLI::App app{kDescription, "tonalux"};
  app.footer(Footer());
  app.set_version_flag("--version", std::string("tonalux ") + TONALUX_VERSION);
  Declared declared;
  DeclareSettings(app, declared);
  HistoryOptions history;
  DeclareHistory(app, history);
  if (auto settled = ReadWords(app, argc, argv)) return *settled;
  if (auto asked = HistoryAskedFor(history, declared)) return *asked;
  auto parsed = ParseSettings(SettingSource::CommandLine, GivenSettings(declared));
  if (const auto* refusal = std::get_if<SettingRefusal>(&parsed)) {
    std::cerr << "tonalux: " << refusal->message << "\n";
    return Settled{kExitUsage};
  }
  return std::get<Options>(std::move(parsed));
}

}  // namespace host
