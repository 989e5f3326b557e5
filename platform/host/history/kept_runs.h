// The records that runs kept, read back from their files for the history:
// line by line, bounded in all, the newest kept, the damaged lines named.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "platform/host/core/history_bounds.h"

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
  std::string verdict;  // the verdict's rows, as written, one line
  int schema = 1;
  // What changes a result, as far as the record tells (schema 2 tells more).
  struct Setup {
    std::string name;  // the user's own words (--setup), empty when none
    std::string device, bus, form_factor, codec;
    std::optional<double> volume_percent;  // sink times stream, channels averaged
    std::optional<double> level_percent;
    std::string tone;
    bool operator==(const Setup&) const = default;
  } setup;
  // Why the result says less than it seems: none when it is a plain one.
  enum class Doubt { None, PlayedToTheEnd, Dropouts, MergedEvents, BeyondOutput };
  Doubt doubt = Doubt::None;
  std::string check_up;  // the id of the check-up it was part of; empty for a run of its own
  std::size_t file = 0;  // which of the files read
  std::size_t line = 0;  // 1-based
};

// A check-up as its line tells it: each step's outcome and each ear's result.
struct KeptCheckUp {
  std::chrono::sys_seconds time;  // its end
  std::string id;                 // 16 hex digits, which its runs name
  bool complete = false;
  std::string host, audio;  // as written; empty when the record names none
  std::string setup_name;   // the user's own words, as a run's
  // Each step's outcome as written ("right", "swapped" ...; "pass", "fail");
  // empty for a step not finished.
  std::string channels, headphones;
  std::optional<int> headphones_right;  // of six
  std::optional<int> reaction_ms;       // the median, from three counted keys
  struct EarResult {
    KeptEar ear = KeptEar::Both;
    std::vector<double> runs_hz;  // each counted run's output_hz
    std::optional<double> median_hz, range_hz, corrected_hz;
    std::string grade;  // "good", "fair", "poor"; empty before the catch trials
    bool beyond_output = false;
  };
  std::vector<EarResult> ears;
  int schema = 1;
  std::size_t file = 0;
  std::size_t line = 0;
};

// Whether a check-up's result may stand for its setup: finished, and every
// ear it tested with a median.
bool WholeResult(const KeptCheckUp& check_up);

// The highest result a record may hold: far above any sweep's.
inline constexpr int kHighestResultHz = 1'000'000;

// Whether the run was a test heard through a sound card: not headless, not
// silent and not into a file only. A record that does not say is taken as one.
bool HeardRun(const KeptRun& run);
bool HeardRun(const KeptCheckUp& check_up);

// How long a file that is not a plain file (a FIFO, a terminal) may take to
// come whole.
inline constexpr std::chrono::milliseconds kSlowFileWait{2000};
// Damaged lines named one by one; the rest are counted.
inline constexpr std::size_t kProblemsNamed = 5;

// Whether the run was played on the page rather than a native host.
bool PageRun(const KeptRun& run);
bool PageRun(const KeptCheckUp& check_up);

// Why a file could not be read at all: one line, safe to print.
struct UnreadableFile {
  std::string message;
  bool missing = false;  // the path names nothing
};

// The records of a line: a run, a check-up, a line that holds none (blank,
// or a kind of line this version does not know), or why the line is damaged.
struct BlankLine {};
using ReadLine = std::variant<KeptRun, KeptCheckUp, BlankLine, std::string>;
ReadLine ReadKeptLine(std::string_view line);

// Reads files one after another into one history. Each file is read within
// its share of what is left of the bounds (the rest split among the files
// still to come), from its end: the newest lines stay, the oldest are left
// out and counted.
class KeptRunsReader {
 public:
  struct Bounds {
    std::size_t bytes = kMostRecordBytes;
    std::size_t lines = kMostRecordLines;
    std::chrono::milliseconds slow_file_wait = kSlowFileWait;
  };
  KeptRunsReader(std::size_t files, Bounds bounds);
  explicit KeptRunsReader(std::size_t files) : KeptRunsReader(files, Bounds{}) {}

  // Reads the next file; why not, when it cannot be read at all.
  std::optional<UnreadableFile> Read(const std::string& path);

  std::vector<KeptRun>& Runs() { return runs_; }
  std::vector<KeptCheckUp>& CheckUps() { return check_ups_; }
  // One line each, safe to print: the first damaged lines named, then how
  // many more; what the bounds left out; records of a later schema.
  std::vector<std::string> Problems() const;

 private:
  std::size_t files_left_;
  Bounds bounds_;
  std::size_t bytes_left_, lines_left_;
  std::size_t index_ = 0;
  std::vector<KeptRun> runs_;
  std::vector<KeptCheckUp> check_ups_;
  std::vector<std::string> named_;  // the first kProblemsNamed damaged lines
  std::size_t damaged_ = 0;
  std::vector<std::string> left_out_;  // per file, what its share left out
  std::size_t later_schema_ = 0;
  std::unordered_set<std::string> lines_seen_;
  std::size_t duplicates_ = 0;
};

}  // namespace host
