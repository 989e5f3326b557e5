// Writing the history's table as CSV (RFC 4180, every field quoted).
#include "platform/host/history/history_csv.h"

#include "platform/host/history/history_text.h"

namespace host {

std::string CsvField(std::string_view text) {
  std::string field = "\"";
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    field += '\'';
  }
  for (const char c : text) {
    field += c;
    if (c == '"') field += '"';
  }
  return field + "\"";
}

std::string RunCsv(std::span<const KeptRun> runs, const History& history) {
  std::string out;
  const auto row = [&out](std::initializer_list<std::string> fields) {
    bool first = true;
    for (const std::string& field : fields) {
      out += (first ? "" : ",") + CsvField(field);
      first = false;
    }
    out += "\r\n";
  };
  row({"time", "host", "ear", "sweep", "result_hz", "level_percent", "tone", "setup",
       "setup_description", "counted", "verdict"});
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const KeptRun& run = runs[i];
    if (!run.result_hz) continue;
    const SetupGroup& setup = history.setups[history.setup_of[i]];
    const std::string level = LevelText(run.setup);
    row({LocalTimeText(run.time, TimeForm::Iso), run.host, NameOf(run.ear), NameOf(*run.direction),
         std::to_string(*run.result_hz), level == "-" ? "" : level.substr(0, level.size() - 1),
         run.setup.tone, setup.short_name, setup.description,
         Counts(run) ? "yes" : std::string("no: ") + NameOf(run.doubt), run.verdict});
  }
  return out;
}

}  // namespace host
