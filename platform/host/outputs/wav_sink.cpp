// The --wav file's end.
#include "platform/host/outputs/wav_sink.h"

#include <cerrno>

namespace host {

namespace {

std::int64_t MaxFrames(WavSamples samples) {
  return (std::int64_t{UINT32_MAX} - std::int64_t{kWavHeaderBytes}) / BytesPerFrame(samples);
}

}  // namespace

bool WavHolds(std::chrono::milliseconds run, WavSamples samples) {
  return RenderedFrames(std::chrono::duration_cast<std::chrono::nanoseconds>(run).count()) <=
         MaxFrames(samples);
}

std::string LongestWavText(WavSamples samples) {
  const std::int64_t minutes = MaxFrames(samples) / kWavRate / 60;
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

std::optional<std::string> WavSink::Finish(machine::Nanos end) {
  const bool whole = stream_.Finish(end);
  if (stream_.TooLong()) {
    // Nothing half done: the file is not put in place.
    file_.Fail(EFBIG);
    file_.Finish();
    return file_.Failure() + " (a WAV file holds " + LongestWavText(samples_) + ")";
  }
  if (!whole && !file_.Failed()) file_.Fail(EIO);
  if (!file_.Finish()) return file_.Failure();
  return std::nullopt;
}

}  // namespace host
