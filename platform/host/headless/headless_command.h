// tonalux --headless: a whole run on the virtual clock, from the command line.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/host/core/result_line.h"
#include "platform/host/core/run_record.h"
#include "platform/host/core/settings.h"
#include "platform/host/headless/headless_host.h"

namespace host {

int RunHeadlessCommand(const Options& options, const std::function<void()>& program);

// One run of a check-up on the virtual clock, through the run sequence as
// the command's: its keys are the listener's, its record names the check-up.
struct CheckUpRun {
  int exit_code = 0;
  std::optional<RunRecord> record;  // none when the run could not begin
  RecordSource source;              // what its record said it came from
};
CheckUpRun RunHeadlessForCheckUp(const Options& options, HeadlessConfig config,
                                 const std::string& check_up_id,
                                 const std::function<void()>& program);

}  // namespace host
