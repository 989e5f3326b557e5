// The check-up's own line beside its runs' records.
#include "platform/host/outputs/check_up_log.h"

#include "platform/host/core/exit_codes.h"
#include "platform/host/outputs/outputs.h"

namespace host {

std::variant<CheckUpLog, Refusal> CheckUpLog::Open(const Options& options, const HostFiles& files) {
  CheckUpLog opened;
  opened.file_ = ResultFile(options, files.record);
  // As the first run will open its outputs: what it would refuse, refused now.
  if (auto outputs = RunOutputs::Open(opened.ForRuns(options), files);
      const auto* refusal = std::get_if<Refusal>(&outputs)) {
    return *refusal;
  }
  if (!opened.file_) return opened;
  const RecordAsked asked = options.result ? RecordAsked::ByResult : RecordAsked::StateFolder;
  auto log = ResultLog::Check(*opened.file_, asked);
  if (auto* failure = std::get_if<OpenFailure>(&log)) {
    return Refusal{failure->message, failure->cause == OpenFailure::Cause::CannotWrite
                                         ? kExitWriteFailed
                                         : kExitUsage};
  }
  opened.log_.emplace(std::move(std::get<ResultLog>(log)));
  return opened;
}

Options CheckUpLog::ForRuns(Options options) const {
  options.result = file_;
  options.no_result = !file_;
  return options;
}

std::optional<std::string> CheckUpLog::Append(const CheckUpRecord& record,
                                              const RecordSource& source) {
  if (appended_ || !log_) return std::nullopt;
  appended_ = true;
  return log_->Append(CheckUpLine(record, source));
}

}  // namespace host
