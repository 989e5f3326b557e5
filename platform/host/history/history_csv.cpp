// Writing the history's table as CSV (RFC 4180, every field quoted).
#include "platform/host/history/history_csv.h"

#include "platform/host/core/messages.h"
#include "platform/host/history/history_check_ups.h"
#include "platform/host/history/history_text.h"

namespace host {

// Only the first character decides on the guard, and the guard goes inside the quotes: =A1 comes
// out as "'=A1". An empty text gives a bare pair of quotes.
std::string CsvField(std::string_view text) {
  std::string field = "\"";
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    field += '\'';
  }
  for (const char c : text) {
    field += c;
    // The quote itself is already added, so this is its second: a"b becomes "a""b".
    if (c == '"') field += '"';
  }
  return field + "\"";
}

// The runs must be the very span HistoryOf was given, in the same order, as setup_of and
// check_up_of are looked up by a run's place in it. Runs and check-ups must both be sorted by
// time, or the merge below puts rows out of order.
std::string RunCsv(std::span<const KeptRun> runs, const History& history) {
  std::string out;
  // A record's text is escaped as in the table: the CSV may go to a terminal.
  const auto row = [&out](std::initializer_list<std::string> fields) {
    bool first = true;
    for (const std::string& field : fields) {
      // Escaped first and quoted last, so that the guard and the doubling work on the text that is
      // written.
      out += (first ? "" : ",") + CsvField(Escaped(field));
      first = false;
    }
    out += "\r\n";
  };
  // The columns a spreadsheet had before check-ups come first, as they were.
  row({"time",         "host",       "ear",
       "sweep",        "result_hz",  "level_percent",
       "tone",         "setup",      "setup_description",
       "counted",      "verdict",    "record",
       "check_up",     "complete",   "range_hz",
       "corrected_hz", "grade",      "channels",
       "headphones",   "reaction_ms"});
  // An unknown level, "-", becomes an empty cell; any other text loses its last character, as the
  // column's name already says percent.
  const auto level_of = [](const KeptRun::Setup& setup) {
    const std::string level = LevelText(setup);
    return level == "-" ? std::string() : level.substr(0, level.size() - 1);
  };
  // A missing figure is an empty cell, never a 0 that a spreadsheet would average in.
  const auto hz = [](const std::optional<double>& value) {
    return value ? std::to_string(WholeHz(*value)) : std::string();
  };
  // A check-up's row an ear (one when it tested none), where it ended.
  const auto check_up_rows = [&](const CheckUpGroup& group) {
    const KeptCheckUp& c = *group.check_up;
    const SetupGroup& setup = history.setups[group.setup];
    // A check-up can be complete and still not count: it then reads "no: complete, an ear without
    // result".
    const std::string counted =
        WholeResult(c) ? "yes"
                       : "no: " + StateText(c) + (c.complete ? ", an ear without result" : "");
    // Without an ear, the ear's own cells stay empty while the setup's and the check-up's are
    // filled.
    const auto one = [&](const KeptCheckUp::EarResult* ear) {
      row({LocalTimeText(c.time, TimeForm::Iso),
           c.host,
           ear ? NameOf(ear->ear) : "",
           ear ? "rising" : "",
           ear ? hz(ear->median_hz) : "",
           level_of(setup.setup),
           setup.setup.tone,
           setup.short_name,
           setup.description,
           counted,
           "",
           "check_up",
           c.id,
           c.complete ? "yes" : "no",
           ear ? hz(ear->range_hz) : "",
           ear ? hz(ear->corrected_hz) : "",
           ear ? ear->grade : "",
           c.channels,
           c.headphones,
           c.reaction_ms ? std::to_string(*c.reaction_ms) : ""});
    };
    if (c.ears.empty()) one(nullptr);
    for (const KeptCheckUp::EarResult& ear : c.ears) one(&ear);
  };
  // The next check-up to write; it only moves forward, so each is written once.
  std::size_t next = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const KeptRun& run = runs[i];
    // Skipped before the merge step: check-ups due by now wait for the next run with a result, or
    // for the loop at the end.
    if (!run.result_hz) continue;
    // A check-up of the same moment as a run goes before it.
    while (next < history.check_ups.size() && history.check_ups[next].check_up->time <= run.time) {
      check_up_rows(history.check_ups[next++]);
    }
    const SetupGroup& setup = history.setups[history.setup_of[i]];
    const auto check_up = history.check_up_of[i];
    // The row does not check its length: the seven empty cells at the end keep a run's row at the
    // header's 20 columns.
    row({LocalTimeText(run.time, TimeForm::Iso),
         run.host,
         NameOf(run.ear),
         NameOf(*run.direction),
         std::to_string(*run.result_hz),
         level_of(run.setup),
         run.setup.tone,
         setup.short_name,
         setup.description,
         Counts(run) ? "yes" : std::string("no: ") + NameOf(run.doubt),
         run.verdict,
         "run",
         check_up ? history.check_ups[*check_up].check_up->id : "",
         "",
         "",
         "",
         "",
         "",
         "",
         ""});
  }
  while (next < history.check_ups.size()) check_up_rows(history.check_ups[next++]);
  return out;
}

}  // namespace host
