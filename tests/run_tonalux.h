// Running the tonalux executable as a user or a script does, each test in a
// folder of its own so that tests can run side by side.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/call_site.h"

namespace testing_cli {

// A fresh folder under the test temporary directory, removed with all it
// holds when the test ends.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  // The path of a file in the folder.
  std::string File(std::string_view name) const;
  // Writes a file in the folder and returns its path.
  std::string Write(std::string_view name, std::string_view contents) const;
  // The names of what the folder holds, sorted, hidden ones (a temporary file)
  // too, but for the standard output and error that RunTonalux keeps here.
  std::vector<std::string> Names() const;

 private:
  std::string path_;
};

// What a file holds; empty when it cannot be read.
std::string Slurp(const std::string& path);

struct Outcome {
  // The exit code, or nothing when the run ended by a signal.
  std::optional<int> exit_code;
  int signal = 0;
  std::string out;
  std::string err;
};

struct Streams {
  std::string stdin_path = "/dev/null";
  // Where standard output goes; by default a file whose text lands in Outcome::out.
  std::optional<std::string> stdout_path;
};

// How a run is expected to end. A run that ends otherwise fails the test, at
// the caller's line.
enum class Ending {
  Exits,     // with an exit code, whichever
  BySignal,  // killed by a signal
};

// Runs tonalux with the arguments (no shell between) in the folder.
Outcome RunTonalux(const std::vector<std::string>& args, const TempFolder& folder,
                   const Streams& streams = {}, Ending expected = Ending::Exits,
                   testing_site::CallSite where = testing_site::CallSite::Here());

}  // namespace testing_cli
