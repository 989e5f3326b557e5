// Formatting and writing the tone log.
#include "platform/host/outputs/tone_log.h"

#include <cstdio>

namespace host {

std::string ToneLogRow(const machine::SpeakerEvent& event) {
  char row[96];
  const int n =
      std::snprintf(row, sizeof row, "%.3f,%u,%.3f\n",
                    double(event.at) / double(machine::kNanosPerMs), event.divisor, event.Hz());
  return std::string(row, std::size_t(n));
}

bool ToneLog::Begin() {
  file_.Begin();
  return file_.Write(kToneLogHeader);
}

void ToneLog::Log(const machine::SpeakerEvent& event) {
  if (!file_.Failed()) file_.Write(ToneLogRow(event));
}

}  // namespace host
