// What the sound server says of the output a run plays into, as plain values:
// the setup that a result depends on, each fact none where it cannot be told.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

// A volume as the server has it: per channel, in percent of full volume.
struct Loudness {
  std::vector<int> volume_percent;  // empty: not told
  std::optional<bool> muted;
  bool operator==(const Loudness&) const = default;
};

struct OutputSetup {
  std::optional<std::string> device;       // the sink's description
  std::optional<std::string> driver;       // SDL's audio driver
  std::optional<std::string> bus;          // bluetooth, usb, pci, virtual ...
  std::optional<std::string> form_factor;  // headphones, speaker ..., or the active port's type
  std::optional<std::string> profile;      // Bluetooth's
  std::optional<std::string> codec;        // Bluetooth's
  Loudness sink;
  Loudness stream;
  // What the output reports of its own latency (the sink's and the stream's
  // buffer), beside the latency the program measures.
  std::optional<double> reported_latency_ms;
  bool operator==(const OutputSetup&) const = default;
};

}  // namespace host
