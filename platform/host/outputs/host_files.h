// What a host owns of a run's files, declared by the host itself: the outputs
// check them against every other file of the run and open the ones written,
// beside those every host has (--tones, --wav, --result), knowing no host.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/core/hosts.h"
#include "platform/host/outputs/output_file.h"

namespace host {

struct HostFile {
  enum class Use {
    Held,     // the host's already (its terminal): no output may name it too
    Read,     // an input: no output may overwrite it; one not there is the reader's to report
    Written,  // opened with the run's outputs and finished after the run
  };
  // Bytes that a terminal would take as its commands (a picture) are refused there.
  enum class Bytes { Text, Binary };

  Use use = Use::Written;
  std::string what;  // the option that names it, or what it is ("the terminal")
  std::string path;  // "-": standard output
  Bytes bytes = Bytes::Text;
  Delivery delivery = Delivery::WhenFinished;
  // For an output on standard output that no option asked for: the option
  // that sends it elsewhere, said to an output that asks for standard output.
  std::string moved_by{};
};

// Where the record of a run goes when no option says.
enum class UnaskedRecord { InTheStateFolder, None };

struct HostFiles {
  HostKind host;  // the record names it
  std::vector<HostFile> files{};
  UnaskedRecord record = UnaskedRecord::InTheStateFolder;
  // A run whose length is bounded before it starts (on a virtual clock): its
  // WAV is a plain one, which must hold that long. None for a real-time run,
  // whose WAV turns RF64 past 4 GiB.
  std::optional<std::chrono::milliseconds> longest{};
};

}  // namespace host
