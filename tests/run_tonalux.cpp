// Temporary folders and runs of the executable for the command line tests.
#include "tests/run_tonalux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/child_process.h"

namespace testing_cli {

// Gives each test a directory of its own and runs the executable there as a child process,
// reporting what it wrote and how it ended. Unless the caller names another file for standard
// output, both output streams go to hidden files in that folder, and RunTonalux reads them back
// once the child has been waited for. Names() skips those two files, so a test sees what the
// program and the test itself put there. Problems are recorded as nonfatal test failures and the
// caller carries on.
TempFolder::TempFolder() {
  std::string pattern = ::testing::TempDir() + "tonalux_XXXXXX";
  // mkdtemp writes the chosen name over the six X characters, so it needs the string's own buffer,
  // and pattern is the folder's name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary folder from " << pattern;
  }
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // The filesystem calls given this report errors through it instead of throwing; an exception
  // leaving a destructor would end the whole test program.
  std::error_code ignored;
  // Files a test made read-only must not keep the folder from going.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  // Deleting an entry needs write and search rights on the directory that holds it. The iterator
  // descends only when it advances, so a directory gets its rights back before it is entered.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    if (entry.is_directory(ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::File(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

std::string TempFolder::Write(std::string_view name, std::string_view contents) const {
  const std::string path = File(name);
  // The unnamed stream is closed at the end of this statement, so the contents are on file before
  // the path is handed out.
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}

std::vector<std::string> TempFolder::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    const std::string name = entry.path().filename().string();
    if (name != ".stdout" && name != ".stderr") names.push_back(name);
  }
  // Directories are listed in no particular order. Sorting is by character, not by number:
  // "s-10000.png" comes before "s-2500.png".
  std::sort(names.begin(), names.end());
  return names;
}

std::string Slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  // An empty or unopened file yields no characters, which only sets the fail bit of text, and the
  // result is an empty string.
  text << file.rdbuf();
  return text.str();
}

Outcome RunTonalux(const std::vector<std::string>& args, const TempFolder& folder,
                   const Streams& streams, Ending expected, testing_site::CallSite where) {
  const std::string out_path = streams.stdout_path.value_or(folder.File(".stdout"));
  const std::string err_path = folder.File(".stderr");
  std::vector<std::string> argv{TONALUX_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  testing_process::Child child({.args = argv,
                                .in = streams.stdin_path,
                                .out = {out_path},
                                .err = {err_path},
                                .folder = folder.Path()});
  Outcome outcome;
  if (!child.Started()) {
    ADD_FAILURE_AT(where.file, where.line) << "cannot start " << TONALUX_BINARY;
    // Neither an exit code nor a signal is set here, which tells a run that never started from one
    // that was killed.
    return outcome;
  }
  // Reading the output files has to wait for this, or they could still be incomplete.
  const int status = child.WaitStatus();
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  // This asks whether there is a code, not what it is: exit code 0 and exit code 3 both count as
  // Exits.
  const Ending ended = outcome.exit_code ? Ending::Exits : Ending::BySignal;
  if (ended != expected) {
    ADD_FAILURE_AT(where.file, where.line)
        << "tonalux "
        << (outcome.exit_code ? "exited with code " + std::to_string(*outcome.exit_code)
                              : "was killed by signal " + std::to_string(outcome.signal))
        << ", where " << (expected == Ending::Exits ? "an exit" : "a signal") << " was expected";
  }
  if (!streams.stdout_path) outcome.out = Slurp(out_path);
  outcome.err = Slurp(err_path);
  return outcome;
}

}  // namespace testing_cli
