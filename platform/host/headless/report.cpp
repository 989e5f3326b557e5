// Formatting the results of a headless run.
#include "platform/host/headless/report.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/host/core/cp437.h"

namespace host {

namespace {

// Formats captured screens in two ways: as plain text, and as a JSON report that lists the
// snapshots and then the final screen. Both build their rows with RowGlyphs, so a character cell
// gives the same UTF-8 in either. Columns and rows count from 1.
std::string RowGlyphs(const Screen& screen, int row) {
  std::string text;
  for (int col = 1; col <= machine::kColumns; ++col) {
    AppendUtf8(text, Cp437Glyph(screen.Char(col, row)));
  }
  return text;
}

std::string RowAttributes(const Screen& screen, int row) {
  std::string hex;
  for (int col = 1; col <= machine::kColumns; ++col) {
    // Two hex digits and the terminating zero. Column c's attribute therefore starts at offset 2 *
    // (c - 1) of the row's string.
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", screen.Attr(col, row));
    hex += pair;
  }
  return hex;
}

double Ms(Nanos t) { return double(t) / double(kNanosPerMs); }

nlohmann::json ScreenJson(const Screen& screen) {
  nlohmann::json text = nlohmann::json::array();
  nlohmann::json attr = nlohmann::json::array();
  for (int row = 1; row <= machine::kRows; ++row) {
    text.push_back(RowGlyphs(screen, row));
    attr.push_back(RowAttributes(screen, row));
  }
  // The JSON library makes an object of a braced list when every item is a pair that starts with a
  // string.
  return {
      {"at_ms", Ms(screen.at)},
      {"text", text},
      {"attr", attr},
      {"cursor",
       {{"col", screen.cursor_col},
        {"row", screen.cursor_row},
        {"visible", screen.cursor_visible}}},
      {"blink", screen.blink},
      {"palette", screen.palette},
  };
}

}  // namespace

std::string ScreenText(const Screen& screen) {
  std::string out;
  for (int row = 1; row <= machine::kRows; ++row) {
    std::string line = RowGlyphs(screen, row);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    out += '\n';
  }
  return out;
}

std::string JsonReport(const HeadlessResult& result) {
  nlohmann::json screens = nlohmann::json::array();
  for (const Screen& screen : result.snapshots) screens.push_back(ScreenJson(screen));
  screens.push_back(ScreenJson(result.final_screen));
  // A run that the host stopped has no exit code and reports null.
  nlohmann::json report = {
      {"exit_code", result.exit_code ? nlohmann::json(*result.exit_code) : nlohmann::json()},
      {"end_ms", Ms(result.end)},
      {"screens", screens},
  };
  return report.dump(2) + "\n";
}

}  // namespace host
