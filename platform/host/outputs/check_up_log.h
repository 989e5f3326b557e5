// The check-up's own line in the file its runs' records go to: the file is
// checked before the check-up starts, as its runs will check it, and the line
// appended once at its end, however it ends, so that what was done is kept.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "platform/host/core/check_up_record.h"
#include "platform/host/core/result_line.h"
#include "platform/host/core/run_sequence.h"
#include "platform/host/core/settings.h"
#include "platform/host/outputs/host_files.h"
#include "platform/host/outputs/result_log.h"

namespace host {

class CheckUpLog {
 public:
  // The runs' record file (ResultFile) for the host that owns `files`; one
  // its runs would refuse is refused here, before any step.
  static std::variant<CheckUpLog, Refusal> Open(const Options& options, const HostFiles& files);

  // The options each run of the check-up is given: its record in this file,
  // or none kept.
  Options ForRuns(Options options) const;

  // Appends the check-up's line once; a later call does nothing. Why not,
  // when it could not be appended.
  std::optional<std::string> Append(const CheckUpRecord& record, const RecordSource& source);

 private:
  std::optional<std::string> file_;
  std::optional<ResultLog> log_;
  bool appended_ = false;
};

}  // namespace host
