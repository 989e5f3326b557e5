// Output files of a run.
#include "platform/host/outputs.h"

#include <fstream>
#include <iostream>

#include "platform/host/audio/wav_file.h"
#include "platform/host/tone_log.h"

namespace host {

bool CanWrite(const std::optional<std::string>& path) {
  if (!path || *path == "-") return true;
  std::ofstream file(*path, std::ios::binary | std::ios::app);
  if (!file) std::cerr << "tonalux: cannot write '" << *path << "'\n";
  return bool(file);
}

bool WriteOutput(const std::string& path, const std::string& text) {
  if (path == "-") {
    std::cout << text << std::flush;
    return bool(std::cout);
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) std::cerr << "tonalux: cannot write '" << path << "'\n";
  return bool(file);
}

bool WriteSpeakerOutputs(const Options& options, const std::vector<machine::SpeakerEvent>& tones,
                         machine::Nanos end) {
  bool written = true;
  if (options.tones) written = WriteOutput(*options.tones, TonesCsv(tones)) && written;
  if (options.wav) {
    const bool wav = WriteWav(*options.wav, RenderEvents(tones, end, options.sound));
    if (!wav) std::cerr << "tonalux: cannot write '" << *options.wav << "'\n";
    written = wav && written;
  }
  return written;
}

}  // namespace host
