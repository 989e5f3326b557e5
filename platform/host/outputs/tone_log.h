// The tone log: what the speaker plays, as CSV rows `at_ms,divisor,hz`,
// written a row at a time as it happens, by the native hosts.
#pragma once

#include <string>

#include "platform/host/audio/speaker_sink.h"
#include "platform/host/outputs/output_file.h"
#include "platform/machine/machine.h"

namespace host {

inline constexpr std::string_view kToneLogHeader = "at_ms,divisor,hz\n";

// One row of the log, with its line end.
std::string ToneLogRow(const machine::SpeakerEvent& event);

class ToneLog final : public SpeakerSink {
 public:
  // The file is opened with Delivery::AsItGoes.
  explicit ToneLog(OutputFile file) : file_(std::move(file)) {}

  // Empties the file and writes the header line; false when it cannot.
  bool Begin();
  // Writes the event's row with one write, so that a reader following the
  // file sees whole rows and a killed run keeps every row it logged.
  void Log(const machine::SpeakerEvent& event);

  void Play(const machine::SpeakerEvent& event) override { Log(event); }
  std::optional<std::string> Finish(machine::Nanos /*end*/) override {
    if (file_.Finish()) return std::nullopt;
    return file_.Failure();
  }

  OutputFile& File() { return file_; }

 private:
  OutputFile file_;
};

}  // namespace host
