// Reading, merging and showing the kept runs.
#include "platform/host/history/history_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <ostream>

#include "platform/host/core/messages.h"
#include "platform/host/history/history_csv.h"
#include "platform/host/history/history_plot.h"
#include "platform/host/history/history_summary.h"
#include "platform/host/history/history_text.h"
#include "platform/host/history/kept_runs.h"
#include "platform/host/options/command_line.h"
#include "platform/host/outputs/output_file.h"
#include "platform/host/outputs/outputs.h"
#include "platform/host/outputs/path_identity.h"
#include "platform/host/outputs/record_place.h"
#include "platform/host/png/png_image.h"

namespace host {

namespace {

bool EndsWithPng(std::string_view path) {
  if (path.size() < 4) return false;
  std::string end(path.substr(path.size() - 4));
  for (char& c : end) c = char(std::tolower(static_cast<unsigned char>(c)));
  return end == ".png";
}

// Why the picture cannot go where --plot says, checked before any file is
// read: never onto a file the history reads, into the table's stream or
// onto a terminal, and only under a PNG's name.
std::optional<Refusal> PlotRefusal(const std::string& plot,
                                   const std::vector<std::string>& inputs) {
  const auto identity = IdentityOf(plot);
  if (const auto* why = std::get_if<std::string>(&identity)) {
    return Refusal{QuotingMessage("cannot write --plot ", plot, ": " + *why),
                   NamesClosedDescriptor(plot) ? kExitWriteFailed : kExitUsage};
  }
  const FileIdentity& picture = std::get<FileIdentity>(identity);
  if (!IsNullDevice(picture)) {
    const auto table = IdentityOf("-");
    if (const auto* out = std::get_if<FileIdentity>(&table); out && *out == picture) {
      return Refusal{"--plot and the history's table both go to standard output", kExitUsage};
    }
    for (const std::string& input : inputs) {
      const auto read = IdentityOf(input);
      if (const auto* same = std::get_if<FileIdentity>(&read); same && *same == picture) {
        return Refusal{QuotingMessage("--plot would overwrite the --history file ", input),
                       kExitUsage};
      }
    }
  }
  if (IsTerminal(plot)) {
    return Refusal{QuotingMessage("--plot ", plot, " is a terminal: send it to a file"),
                   kExitUsage};
  }
  // A device or a pipe takes the bytes as they are; a file is named for them.
  struct stat st {};
  const bool named_file = stat(plot.c_str(), &st) != 0 || S_ISREG(st.st_mode);
  if (named_file && !EndsWithPng(plot)) {
    return Refusal{QuotingMessage("--plot ", plot, " does not end in .png: the picture is a PNG"),
                   kExitUsage};
  }
  return std::nullopt;
}

}  // namespace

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
  std::optional<OutputFile> plot;
  if (request.plot) {
    if (auto refused = PlotRefusal(*request.plot, files)) {
      err << "tonalux: " << refused->message << "\n";
      return refused->exit_code;
    }
    auto opened = OutputFile::Open("--plot", *request.plot, Delivery::WhenFinished);
    if (const auto* why = std::get_if<OpenFailure>(&opened)) {
      err << "tonalux: " << why->message << "\n";
      return why->cause == OpenFailure::Cause::CannotWrite ? kExitWriteFailed : kExitUsage;
    }
    plot.emplace(std::get<OutputFile>(std::move(opened)));
  }
  KeptRunsReader reader(files.size());
  for (const std::string& file : files) {
    if (auto unreadable = reader.Read(file)) {
      // The default file is not there before the first run that keeps a record.
      if (request.files.empty() && unreadable->missing) {
        out << "No records yet: each test you take keeps one in " << Quoted(file) << "."
            << (plot ? " No picture made." : "") << "\n";
        out.flush();
        return out ? kExitSuccess : kExitWriteFailed;
      }
      err << "tonalux: " << unreadable->message << "\n";
      return kExitUsage;
    }
  }
  for (const std::string& problem : reader.Problems()) err << "tonalux: " << problem << "\n";
  std::vector<KeptRun>& runs = reader.Runs();
  std::vector<KeptCheckUp>& check_ups = reader.CheckUps();
  std::size_t left_out = 0;
  if (!request.all_runs) {
    const auto silent =
        std::remove_if(runs.begin(), runs.end(), [](const KeptRun& run) { return !HeardRun(run); });
    left_out = std::size_t(runs.end() - silent);
    runs.erase(silent, runs.end());
    // A silent check-up's runs are silent too: both left out.
    check_ups.erase(std::remove_if(check_ups.begin(), check_ups.end(),
                                   [](const KeptCheckUp& c) { return !HeardRun(c); }),
                    check_ups.end());
  }
  // By time; records of one moment in the order of their files and lines.
  const auto by_time = [](const auto& a, const auto& b) {
    return a.time < b.time ||
           (a.time == b.time && (a.file < b.file || (a.file == b.file && a.line < b.line)));
  };
  std::stable_sort(runs.begin(), runs.end(), by_time);
  std::stable_sort(check_ups.begin(), check_ups.end(), by_time);
  const History history = HistoryOf(runs, check_ups);
  if (request.csv) {
    out << RunCsv(runs, history);
  } else if (history.series.empty() && history.check_ups.empty()) {
    out << "No test results to show";
  } else {
    // No chart of check-ups alone: no blank line for it.
    const std::string chart = ChartText(history);
    out << RunTable(runs, history) << "\n"
        << SummaryTable(history) << (chart.empty() ? "" : "\n") << chart;
  }
  if (left_out > 0) {
    const std::string note =
        std::to_string(left_out) +
        (left_out == 1 ? " silent or headless run" : " silent or headless runs") +
        " left out: --all shows them";
    // The CSV is the table alone: the note goes beside it.
    if (request.csv) {
      err << "tonalux: " << note << "\n";
    } else {
      out << "\n(" << note << ")";
    }
  }
  if (!request.csv && ((history.series.empty() && history.check_ups.empty()) || left_out > 0)) {
    out << "\n";
  }
  out.flush();
  int exit_code = out ? kExitSuccess : kExitWriteFailed;
  if (!out) err << "tonalux: cannot write standard output\n";
  if (plot && !(plot->Write(EncodePng(DrawHistory(history))) && plot->Finish())) {
    err << "tonalux: " << plot->Failure() << "\n";
    exit_code = kExitWriteFailed;
  }
  return exit_code;
}

}  // namespace host
