// Where a run's record goes when the command line names no file: the user's
// state folder, so that every interactive run is kept without asking.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace host {

// The folder's path under the state folder, and the file's in it.
inline constexpr std::string_view kRecordFolder = "tonalux";
inline constexpr std::string_view kRecordFile = "results.jsonl";

// Why no record can be kept: a message's line, "tonalux: " left to add.
struct NoRecordPlace {
  std::string message;
};

// $XDG_STATE_HOME/tonalux/results.jsonl, or ~/.local/state/tonalux/results.jsonl
// when XDG_STATE_HOME is unset, empty or relative (as the XDG base directory
// rules have it); the values given are those of the two variables, null when
// unset. Nothing is looked at on disk.
std::variant<std::string, NoRecordPlace> DefaultRecordFile(const char* xdg_state_home,
                                                           const char* home);

// The places a record may go, in order: $XDG_STATE_HOME's, then
// ~/.local/state's, where each variable names an absolute path; nothing is
// looked at on disk. A run keeps its record in the first it can make and
// write (so an unwritable XDG_STATE_HOME falls back to ~/.local/state).
std::variant<std::vector<std::string>, NoRecordPlace> RecordFiles(const char* xdg_state_home,
                                                                  const char* home);

// Where the records are, from the process's environment: the first of
// RecordFiles that is a file, else the first.
std::variant<std::string, NoRecordPlace> DefaultRecordFile();

// The same candidates, from the process's environment.
std::variant<std::vector<std::string>, NoRecordPlace> RecordFiles();

// Makes the folders of the file that are not there yet, each this user's
// only (0700), as state folders are made. Why not, when they cannot be.
std::variant<std::monostate, NoRecordPlace> MakeRecordFolder(const std::string& file);

}  // namespace host
