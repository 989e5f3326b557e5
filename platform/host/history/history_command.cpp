// Reading, merging and showing the kept runs.
#include "platform/host/history/history_command.h"

#include <algorithm>
#include <ostream>

#include "platform/host/core/messages.h"
#include "platform/host/history/history_plot.h"
#include "platform/host/history/history_text.h"
#include "platform/host/history/kept_runs.h"
#include "platform/host/options/command_line.h"
#include "platform/host/outputs/record_place.h"
#include "platform/host/png/png_image.h"

namespace host {

// Loads kept runs from the named files, or from the default file when none is named, merges them
// and prints a run table, a summary and a chart. Results go to out, complaints to err. An
// unreadable file ends the command before any result is shown, while problems inside a readable
// one are only told. Silent runs are dropped and the rest sorted before SeriesOf groups them, so
// the text and the picture show the same runs.
int ShowHistory(const HistoryRequest& request, std::ostream& out, std::ostream& err) {
  std::vector<std::string> files = request.files;
  if (files.empty()) {
    auto place = DefaultRecordFile();
    if (const auto* none = std::get_if<NoRecordPlace>(&place)) {
      err << "tonalux: " << none->message << "\n";
      return kExitUsage;
    }
    files.push_back(std::get<std::string>(place));
  }
  std::vector<KeptRun> runs;
  std::vector<std::string> problems;
  std::size_t later_schema = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto read = ReadKeptFile(files[i], i);
    if (const auto* unreadable = std::get_if<UnreadableFile>(&read)) {
      // The default file is not there before the first run that keeps a record.
      if (request.files.empty() && unreadable->missing) {
        err << "tonalux: " << QuotingMessage("no records yet: ", files[i], " is not there") << "\n";
      } else {
        err << "tonalux: " << unreadable->message << "\n";
      }
      return kExitUsage;
    }
    KeptFile& kept = std::get<KeptFile>(read);
    for (KeptRun& run : kept.runs) runs.push_back(std::move(run));
    for (std::string& problem : kept.problems) problems.push_back(std::move(problem));
    later_schema += kept.later_schema;
  }
  // Told only once every file has been read: if a later file is unreadable, the command has
  // already returned with that file's message alone.
  for (const std::string& problem : problems) err << "tonalux: " << problem << "\n";
  if (later_schema > 0) {
    err << "tonalux: " << later_schema << (later_schema == 1 ? " record" : " records")
        << " of a later schema, shown as far as this version reads them\n";
  }
  std::size_t left_out = 0;
  if (!request.all_runs) {
    const auto silent =
        std::remove_if(runs.begin(), runs.end(), [](const KeptRun& run) { return !HeardRun(run); });
    // Counted before the erase, while the tail that remove_if leaves behind still exists.
    left_out = std::size_t(runs.end() - silent);
    runs.erase(silent, runs.end());
  }
  // By time; records of one moment in the order of their files and lines.
  std::stable_sort(runs.begin(), runs.end(), [](const KeptRun& a, const KeptRun& b) {
    return a.time < b.time ||
           (a.time == b.time && (a.file < b.file || (a.file == b.file && a.line < b.line)));
  });
  // The series refer to their runs by pointer, so runs must not be sorted, grown or shrunk from
  // here on.
  const std::vector<Series> series = SeriesOf(runs);
  if (series.empty()) {
    out << "No test results to show";
  } else {
    out << RunTable(runs) << "\n" << SummaryTable(series) << "\n" << ChartText(series);
  }
  if (left_out > 0) {
    out << (series.empty() ? "" : "\n") << "(" << left_out
        << (left_out == 1 ? " silent or headless run" : " silent or headless runs")
        << " left out: --all shows them)";
  }
  if (series.empty() || left_out > 0) out << "\n";
  out.flush();
  // Tested after the flush, so that a failure to write buffered text counts too. The picture is
  // still attempted when the text could not be written.
  int exit_code = out ? kExitSuccess : kExitWriteFailed;
  if (!out) err << "tonalux: cannot write standard output\n";
  // Drawn even when there are no series: each panel then says "no runs".
  if (request.plot) {
    if (auto failure = WritePngFile("--plot", *request.plot, DrawHistory(series))) {
      err << "tonalux: " << *failure << "\n";
      exit_code = kExitWriteFailed;
    }
  }
  return exit_code;
}

}  // namespace host
