// The record a run leaves with --result FILE: one JSON line appended per run,
// so that the result outlasts the screen it was shown on.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/host/audio/tone_synth.h"
#include "platform/host/core/result_line.h"
#include "platform/host/core/run_record.h"
#include "platform/host/outputs/output_file.h"
#include "platform/host/posix/file_descriptor.h"
#include "platform/machine/machine.h"

namespace host {

// Whose file it is: the one --result names, or the state folder's, which a
// message must not call --result.
enum class RecordAsked { ByResult, StateFolder };

// The file --result names, checked before the run and appended to after it.
class ResultLog {
 public:
  // Refuses, before the run, a path no line could be appended to: a
  // directory, a file or folder this user may not write, a folder that is not
  // there, a FIFO no one reads. Creates nothing. A device or a FIFO is kept
  // open from here to the append: its reader must not see the end before
  // the line.
  static std::variant<ResultLog, OpenFailure> Check(const std::string& path,
                                                    RecordAsked asked = RecordAsked::ByResult);
  ResultLog(ResultLog&&) noexcept = default;
  ResultLog& operator=(ResultLog&&) = delete;

  // Appends the line with one write, under an advisory lock, after a line
  // end if the file's last line lacks one; earlier lines are never touched,
  // and a line the file took only in part is cut off again. Why not, when
  // it could not be appended. A lock another process keeps longer than
  // `patience` is not waited for: the one write still keeps lines whole.
  std::optional<std::string> Append(std::string_view line,
                                    std::chrono::milliseconds patience = kLockPatience) const;

  static constexpr std::chrono::milliseconds kLockPatience{2000};

 private:
  explicit ResultLog(std::string path, RecordAsked asked, int special_fd = -1)
      : path_(std::move(path)), asked_(asked), special_fd_(special_fd) {}
  std::string path_;
  RecordAsked asked_;
  FileDescriptor special_fd_;  // the device or FIFO, open since the check
};

}  // namespace host
