// The records that runs kept, read back from their files for the history:
// line by line, bounded, every damaged line named and skipped.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace host {

enum class KeptEar { Left, Right, Both };
enum class KeptDirection { Rising, Falling };

// One run as its record tells it, as far as it could be read.
struct KeptRun {
  std::chrono::sys_seconds time;
  std::string host;   // as written; empty when the record names none
  std::string audio;  // as written; empty when the record names none
  KeptEar ear = KeptEar::Both;
  std::optional<KeptDirection> direction;  // a sweep's, with its result
  std::optional<int> result_hz;
  std::string verdict;  // the verdict's first row, as written
  int schema = 1;
  std::size_t file = 0;  // which of the files read
  std::size_t line = 0;  // 1-based
};

// Whether the run was a test heard through a sound card: not headless, not
// silent and not into a file only. A record that does not say is taken as one.
bool HeardRun(const KeptRun& run);

// How far a file is read: a record is a few hundred bytes.
inline constexpr std::size_t kLongestRecordLine = 64 * 1024;
inline constexpr std::size_t kMostRecordLines = 100'000;
inline constexpr std::size_t kMostRecordBytes = 64 * 1024 * 1024;

struct KeptFile {
  std::vector<KeptRun> runs;
  // One line each on what was skipped ("results.jsonl:7: not JSON"), safe to
  // print.
  std::vector<std::string> problems;
  std::size_t later_schema = 0;  // records of a later schema, read as far as they go
};

// Why a file could not be read at all: one line, safe to print.
struct UnreadableFile {
  std::string message;
  bool missing = false;  // the path names nothing
};

// Reads the records of a file; `index` is put into each run's `file`.
std::variant<KeptFile, UnreadableFile> ReadKeptFile(const std::string& path, std::size_t index);

// The record of one line; why not, when it is damaged.
std::variant<KeptRun, std::string> ReadKeptLine(std::string_view line);

}  // namespace host
