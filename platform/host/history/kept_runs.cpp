// Reading results.jsonl files: each line a record, or a line named and skipped.
#include "platform/host/history/kept_runs.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <nlohmann/json.hpp>

#include "platform/host/core/messages.h"
#include "platform/host/core/result_line.h"
#include "platform/host/core/utf8.h"
#include "platform/host/posix/file_descriptor.h"

namespace host {

namespace {

using nlohmann::json;

// The schemas this version reads: from the first to the one it writes.
constexpr int kFirstSchema = 1;
constexpr int kSchemaKnown = kResultSchema;

// "2026-12-22T09:46:31Z", as records write it; nothing else.
std::optional<std::chrono::sys_seconds> ReadTime(std::string_view text) {
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  const auto number = [&text](std::size_t at, std::size_t digits) -> std::optional<int> {
    int value = 0;
    const char* begin = text.data() + at;
    const auto [stop, error] = std::from_chars(begin, begin + digits, value);
    if (error != std::errc() || stop != begin + digits || *begin == '-' || *begin == '+')
      return std::nullopt;
    return value;
  };
  const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(unsigned(*month)),
                                         std::chrono::day(unsigned(*day))};
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  // A leap second is the last of its minute: it never turns the day, nor the year.
  return std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
         std::chrono::seconds(std::min(*second, 59));
}

bool StrictUtf8(std::string_view text) {
  while (!text.empty()) {
    const Utf8Step step = DecodeUtf8(text);
    if (step.result != Utf8Step::Result::Char) return false;
    text.remove_prefix(step.length);
  }
  return true;
}

// A string field, or empty when it is missing or not a string.
std::string Text(const json& record, const char* name) {
  const auto found = record.find(name);
  return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The longest a kept text may be: more is cut, a verdict row is 80.
constexpr std::size_t kLongestText = 200;

// A verdict is up to five rows of the screen.
constexpr std::size_t kLongestVerdict = 5 * 80;

std::string Cut(std::string text, std::size_t longest = kLongestText) {
  if (text.size() <= longest) return text;
  std::size_t end = longest;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// A JSON number that is whole (12000 and 12000.0 alike, as a browser reads
// them), as a double; none for anything else.
std::optional<double> Whole(const json& value) {
  if (!value.is_number()) return std::nullopt;
  const double number = value.get<double>();
  if (!std::isfinite(number) || number != std::floor(number)) return std::nullopt;
  return number;
}

// A volume as the record gives it: a number, or one a channel (averaged);
// none where the server did not tell.
std::optional<double> VolumeOf(const json& value) {
  if (value.is_number()) return value.get<double>();
  if (!value.is_array() || value.empty()) return std::nullopt;
  double sum = 0;
  for (const json& channel : value) {
    if (!channel.is_number()) return std::nullopt;
    sum += channel.get<double>();
  }
  return sum / double(value.size());
}

const json* Member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

bool IsTrue(const json* value) {
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

bool Positive(const json* value) {
  return value != nullptr && value->is_number() && value->get<double>() > 0;
}

// What played the run, and what makes its result less than it seems.
void ReadSetup(const json& record, KeptRun& run) {
  KeptRun::Setup& setup = run.setup;
  setup.name = Cut(Text(record, "setup"), 40 * 4);
  setup.tone = Cut(Text(record, "tone"), 20);
  if (const json* level = Member(record, "level")) {
    if (const json* percent = Member(*level, "percent"); percent && percent->is_number()) {
      setup.level_percent = percent->get<double>();
    }
  }
  const json* output = Member(record, "output");
  if (output != nullptr) {
    setup.device = Cut(Text(*output, "device"), 80);
    setup.bus = Cut(Text(*output, "bus"), 20);
    setup.form_factor = Cut(Text(*output, "form_factor"), 20);
    setup.codec = Cut(Text(*output, "codec"), 20);
    if (const json* volume = Member(*output, "volume_percent")) {
      // What is heard goes with the product of the sink's and the stream's.
      const json* sink = Member(*volume, "sink");
      const json* stream = Member(*volume, "stream");
      const auto sink_percent = sink ? VolumeOf(*sink) : std::nullopt;
      const auto stream_percent = stream ? VolumeOf(*stream) : std::nullopt;
      if (sink_percent) setup.volume_percent = *sink_percent * stream_percent.value_or(100) / 100;
    }
  }
  if (!run.result_hz) return;
  // Schema 1's dropouts counted buffers asked for late, heard or not: only
  // schema 2's are gaps the listener heard.
  const auto in_output = [output](const char* name) {
    return output != nullptr ? Member(*output, name) : nullptr;
  };
  if (Text(record, "stopped_by") == "end") {
    run.doubt = KeptRun::Doubt::PlayedToTheEnd;
  } else if (run.schema >= 2 && Positive(in_output("dropouts"))) {
    run.doubt = KeptRun::Doubt::Dropouts;
  } else if (Positive(in_output("merged_events"))) {
    run.doubt = KeptRun::Doubt::MergedEvents;
  } else if (IsTrue(in_output("beyond_output"))) {
    run.doubt = KeptRun::Doubt::BeyondOutput;
  }
}

// Spaces and tabs only: no record, and no damage either.
bool Blank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

std::string TooLong() {
  return "longer than " + std::to_string(kLongestRecordLine / 1024) + " KiB";
}

std::string WaitText(std::chrono::milliseconds wait) {
  return wait.count() % 1000 == 0 ? std::to_string(wait.count() / 1000) + " s"
                                  : std::to_string(wait.count()) + " ms";
}

std::string SizeText(std::size_t bytes) {
  return bytes % (1 << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                : std::to_string(bytes) + " bytes";
}

// A plain file's lines before an offset are counted to number the lines
// after it; past this much, the lines are numbered from the offset.
constexpr off_t kMostCountedBytes = off_t(1) << 30;

// The line feeds in the file's first `bytes`; none when it cannot be told.
std::optional<std::size_t> LinesBefore(int fd, off_t bytes) {
  if (bytes > kMostCountedBytes) return std::nullopt;
  char buffer[64 * 1024];
  std::size_t lines = 0;
  for (off_t at = 0; at < bytes;) {
    const ssize_t n =
        pread(fd, buffer, std::size_t(std::min<off_t>(sizeof buffer, bytes - at)), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    lines += std::size_t(std::count(buffer, buffer + n, '\n'));
    at += n;
  }
  return lines;
}

// The record's schema: 1 where it names none; none when it names no
// whole number from the first on.
std::optional<int> SchemaOf(const json& record) {
  const auto found = record.find("schema");
  if (found == record.end()) return 1;
  const auto number = Whole(*found);
  if (!number || *number < kFirstSchema) return std::nullopt;
  return int(std::min(*number, 1'000'000.0));
}

// A check-up's id as it writes it: 16 hex digits.
bool CheckUpIdText(const json* value) {
  if (value == nullptr || !value->is_string()) return false;
  const std::string& text = value->get_ref<const std::string&>();
  return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// One of the names a field may hold, or null (a step not finished): empty
// for null, none for anything else.
std::optional<std::string> NameOrNull(const json* value,
                                      std::initializer_list<std::string_view> names) {
  if (value == nullptr || value->is_null()) return std::string();
  if (!value->is_string()) return std::nullopt;
  const std::string& text = value->get_ref<const std::string&>();
  for (const std::string_view name : names) {
    if (text == name) return text;
  }
  return std::nullopt;
}

// A number from `low` to `high`, or null: none for null, `bad` set for
// anything else.
std::optional<double> NumberOrNull(const json* value, double low, double high, bool& bad) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_number() || !std::isfinite(value->get<double>()) || value->get<double>() < low ||
      value->get<double>() > high) {
    bad = true;
    return std::nullopt;
  }
  return value->get<double>();
}

std::optional<KeptEar> EarNamed(const json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  if (*value == "left") return KeptEar::Left;
  if (*value == "right") return KeptEar::Right;
  if (*value == "both") return KeptEar::Both;
  return std::nullopt;
}

// Left, right, or both alone: the most ears a check-up tests.
constexpr std::size_t kMostCheckUpEars = 2;
// An ear's runs: three, and at most two more.
constexpr std::size_t kMostCheckUpRuns = 5;
constexpr int kAntiphaseTrialsRead = 6;
constexpr int kLongestReactionMs = 2000;

std::variant<KeptCheckUp, std::string> ReadCheckUp(const json& record) {
  KeptCheckUp check_up;
  const auto time = ReadTime(Text(record, "time"));
  if (!time) return std::string("no time of the check-up");
  check_up.time = *time;
  const auto schema = SchemaOf(record);
  if (!schema) return std::string("not a schema this reads");
  check_up.schema = *schema;
  const json* id = Member(record, "id");
  if (!CheckUpIdText(id)) return std::string("a check-up without its id");
  check_up.id = id->get<std::string>();
  const json* complete = Member(record, "complete");
  if (complete == nullptr || !complete->is_boolean()) {
    return std::string("a check-up that does not say whether it is complete");
  }
  check_up.complete = complete->get<bool>();
  check_up.host = Cut(Text(record, "host"));
  check_up.audio = Cut(Text(record, "audio"));
  check_up.setup_name = Cut(Text(record, "setup"), 40 * 4);
  const std::string steps_damaged = "a check-up whose steps cannot be read";
  const json* channels = Member(record, "channels");
  const json* headphones = Member(record, "headphones");
  const json* reaction = Member(record, "reaction");
  if (channels == nullptr || !channels->is_object() || headphones == nullptr ||
      !headphones->is_object() || reaction == nullptr || !reaction->is_object()) {
    return steps_damaged;
  }
  const auto channel_outcome =
      NameOrNull(Member(*channels, "outcome"),
                 {"right", "swapped", "mono", "left_silent", "right_silent", "nothing", "unclear"});
  const auto headphones_outcome = NameOrNull(Member(*headphones, "outcome"), {"pass", "fail"});
  bool bad = !channel_outcome || !headphones_outcome;
  const auto right = NumberOrNull(Member(*headphones, "right"), 0, kAntiphaseTrialsRead, bad);
  const auto median_ms = NumberOrNull(Member(*reaction, "median_ms"), 0, kLongestReactionMs, bad);
  if (bad || (right && *right != std::floor(*right))) return steps_damaged;
  check_up.channels = *channel_outcome;
  check_up.headphones = *headphones_outcome;
  if (right) check_up.headphones_right = int(*right);
  if (median_ms) check_up.reaction_ms = int(std::lround(*median_ms));
  const std::string ear_damaged = "a check-up whose ears cannot be read";
  const json* ears = Member(record, "ears");
  if (ears == nullptr || !ears->is_array() || ears->size() > kMostCheckUpEars) return ear_damaged;
  for (const json& each : *ears) {
    KeptCheckUp::EarResult ear;
    const auto named = EarNamed(Member(each, "ear"));
    const json* runs = Member(each, "runs");
    if (!named || runs == nullptr || !runs->is_array() || runs->size() > kMostCheckUpRuns) {
      return ear_damaged;
    }
    ear.ear = *named;
    for (const json& hz : *runs) {
      const auto value = NumberOrNull(&hz, 0, kHighestResultHz, bad);
      if (!value) return ear_damaged;
      ear.runs_hz.push_back(*value);
    }
    ear.median_hz = NumberOrNull(Member(each, "median_hz"), 0, kHighestResultHz, bad);
    ear.range_hz = NumberOrNull(Member(each, "range_hz"), 0, kHighestResultHz, bad);
    ear.corrected_hz = NumberOrNull(Member(each, "corrected_hz"), 0, kHighestResultHz, bad);
    const auto grade = NameOrNull(Member(each, "grade"), {"good", "fair", "poor"});
    const json* beyond = Member(each, "beyond_output");
    if (bad || !grade || (beyond != nullptr && !beyond->is_null() && !beyond->is_boolean())) {
      return ear_damaged;
    }
    ear.grade = *grade;
    ear.beyond_output = IsTrue(beyond);
    check_up.ears.push_back(std::move(ear));
  }
  return check_up;
}

}  // namespace

bool PageRun(const KeptRun& run) { return run.host == NameOf(HostKind::Page); }
bool PageRun(const KeptCheckUp& check_up) { return check_up.host == NameOf(HostKind::Page); }

namespace {

bool Heard(std::string_view host, std::string_view audio) {
  if (host == NameOf(HostKind::Headless)) return false;
  return audio.empty() || audio == "sound_card";
}

}  // namespace

bool HeardRun(const KeptRun& run) { return Heard(run.host, run.audio); }
bool HeardRun(const KeptCheckUp& check_up) { return Heard(check_up.host, check_up.audio); }

bool WholeResult(const KeptCheckUp& check_up) {
  if (!check_up.complete || check_up.ears.empty()) return false;
  return std::all_of(check_up.ears.begin(), check_up.ears.end(),
                     [](const KeptCheckUp::EarResult& ear) { return ear.median_hz.has_value(); });
}

ReadLine ReadKeptLine(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (Blank(line)) return BlankLine{};
  if (line.size() > kLongestRecordLine) return TooLong();
  if (!StrictUtf8(line)) return std::string("not UTF-8");
  const json record = json::parse(line, nullptr, false);
  if (record.is_discarded()) return std::string("not JSON (damaged or cut short)");
  if (!record.is_object()) return std::string("not a record");
  const auto kind = record.find("kind");
  const bool check_up = kind != record.end() && *kind == "check_up";
  // Other kinds of line share the file: a later version's, to be left.
  if (kind != record.end() && *kind != "run" && !check_up) return BlankLine{};
  if (check_up) {
    auto read = ReadCheckUp(record);
    if (auto* why = std::get_if<std::string>(&read)) return std::move(*why);
    return std::get<KeptCheckUp>(std::move(read));
  }
  KeptRun run;
  const auto time = ReadTime(Text(record, "time"));
  if (!time) return std::string("no time of the run");
  run.time = *time;
  const auto schema = SchemaOf(record);
  if (!schema) return std::string("not a schema this reads");
  run.schema = *schema;
  if (const json* id = Member(record, "check_up"); CheckUpIdText(id)) {
    run.check_up = id->get<std::string>();
  }
  run.host = Cut(Text(record, "host"));
  run.audio = Cut(Text(record, "audio"));
  if (const auto ear = record.find("ear"); ear != record.end()) {
    if (*ear == "left") {
      run.ear = KeptEar::Left;
    } else if (*ear == "right") {
      run.ear = KeptEar::Right;
    } else if (*ear != "both") {
      return std::string("an ear that is not left, right or both");
    }
  }
  if (Text(record, "outcome") == "sweep") {
    const std::string direction = Text(record, "direction");
    const auto result = record.find("result_hz");
    const auto hz = result == record.end() ? std::nullopt : Whole(*result);
    if ((direction != "rising" && direction != "falling") || !hz || *hz < 0 ||
        *hz > kHighestResultHz) {
      return std::string("a sweep without its direction and result in Hz");
    }
    run.direction = direction == "rising" ? KeptDirection::Rising : KeptDirection::Falling;
    run.result_hz = int(*hz);
  }
  if (const auto verdict = record.find("verdict"); verdict != record.end() && verdict->is_array()) {
    for (const json& row : *verdict) {
      if (!row.is_string()) continue;
      std::string text = row.get<std::string>();
      while (!text.empty() && text.back() == ' ') text.pop_back();
      if (text.empty()) continue;
      run.verdict += (run.verdict.empty() ? "" : " ") + text;
    }
    run.verdict = Cut(std::move(run.verdict), kLongestVerdict);
  }
  ReadSetup(record, run);
  return run;
}

KeptRunsReader::KeptRunsReader(std::size_t files, Bounds bounds)
    : files_left_(std::max<std::size_t>(files, 1)),
      bounds_(bounds),
      bytes_left_(bounds.bytes),
      lines_left_(bounds.lines) {}

std::optional<UnreadableFile> KeptRunsReader::Read(const std::string& path) {
  const std::size_t index = index_++;
  const auto cannot_read = [&](int error, bool missing = false) {
    return UnreadableFile{
        QuotingMessage("cannot read ", path, std::string(": ") + std::strerror(error)), missing};
  };
  // Not blocking: a FIFO without a writer opens at once, and is waited on below.
  const FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (fd.Get() < 0) return cannot_read(errno, errno == ENOENT);
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0) return cannot_read(errno);
  if (S_ISDIR(st.st_mode))
    return UnreadableFile{QuotingMessage("cannot read ", path, ": Is a directory")};
  const bool plain = S_ISREG(st.st_mode);
  // This file's share of what is left.
  const std::size_t share_bytes = bytes_left_ / files_left_;
  const std::size_t share_lines = lines_left_ / files_left_;
  --files_left_;

  const std::string name = QuotedMiddleCut(path, 40);
  std::size_t number = 0;    // the line being ended
  std::size_t left_out = 0;  // the oldest lines, not read or not kept
  bool numbered = true;      // whether `number` counts from the file's start
  bool skipping = false;     // through the rest of a line cut by the start of the share
  if (plain && std::size_t(st.st_size) > share_bytes) {
    const off_t from = st.st_size - off_t(share_bytes);
    const auto before = LinesBefore(fd.Get(), from);
    numbered = before.has_value();
    number = before.value_or(0);
    left_out = number;
    char last = '\n';
    if (pread(fd.Get(), &last, 1, from - 1) != 1 || lseek(fd.Get(), from, SEEK_SET) != from) {
      return cannot_read(errno);
    }
    skipping = last != '\n';
  }
  std::deque<std::variant<KeptRun, KeptCheckUp>> records;
  std::string line;
  bool too_long = false;
  const auto end_line = [&] {
    ++number;
    if (skipping) {
      ++left_out;
      skipping = false;
    } else {
      ReadLine read = too_long ? ReadLine(TooLong()) : ReadKeptLine(line);
      if (auto* why = std::get_if<std::string>(&read)) {
        if (named_.size() < kProblemsNamed) {
          named_.push_back(name + ":" + (numbered ? "" : "+") + std::to_string(number) + ": " +
                           *why + ", skipped");
        }
        ++damaged_;
      } else if (std::holds_alternative<BlankLine>(read)) {
        // No record, and no damage either.
      } else if (!lines_seen_.insert(line).second) {
        // The same record in two files (two exports of one phone): taken once.
        ++duplicates_;
      } else {
        const auto keep = [&](auto record) {
          record.file = index;
          record.line = number;
          if (record.schema > kSchemaKnown) ++later_schema_;
          records.emplace_back(std::move(record));
        };
        if (auto* run = std::get_if<KeptRun>(&read)) {
          keep(std::move(*run));
        } else {
          keep(std::get<KeptCheckUp>(std::move(read)));
        }
        if (records.size() > share_lines) {
          records.pop_front();
          ++left_out;
        }
      }
    }
    line.clear();
    too_long = false;
  };
  const auto deadline = std::chrono::steady_clock::now() + bounds_.slow_file_wait;
  char buffer[16 * 1024];
  std::size_t read_bytes = 0;
  bool stopped = false;
  while (!stopped) {
    if (!plain) {
      // A FIFO or a terminal may never end: it has until the deadline.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd pfd{fd.Get(), POLLIN, 0};
      const int ready = left.count() > 0 ? poll(&pfd, 1, int(left.count())) : 0;
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return cannot_read(errno);
      if (ready == 0) {
        return UnreadableFile{QuotingMessage(
            "cannot read ", path, ": it did not end within " + WaitText(bounds_.slow_file_wait))};
      }
    }
    const ssize_t n = read(fd.Get(), buffer, std::min(sizeof buffer, share_bytes - read_bytes));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return cannot_read(errno);
    if (n == 0) break;
    read_bytes += std::size_t(n);
    for (ssize_t at = 0; at < n; ++at) {
      const char c = buffer[at];
      if (c == '\n') {
        end_line();
      } else if (line.size() < kLongestRecordLine) {
        line += c;
      } else {
        too_long = true;
      }
    }
    stopped = read_bytes >= share_bytes;
  }
  bytes_left_ -= read_bytes;
  lines_left_ -= records.size();
  const std::string bounds = "the history reads " + std::to_string(bounds_.lines) +
                             " records and " + SizeText(bounds_.bytes) +
                             " of all its files, the newest of each";
  if (stopped && !plain) {
    // The line being read when the bound was met is named, whole or not.
    const std::size_t at = number + (line.empty() && !too_long ? 0 : 1);
    left_out_.push_back(name + ": read up to line " + std::to_string(at) +
                        ", the rest left: " + bounds);
  } else if (!line.empty() || too_long) {
    // A last line without its end: a record cut short, or one that is whole.
    end_line();
  }
  if (left_out > 0) {
    left_out_.push_back(name + ": its oldest " + std::to_string(left_out) +
                        (left_out == 1 ? " line" : " lines") + " left out" +
                        (numbered ? "" : " (lines numbered from there)") + ": " + bounds);
  } else if (!numbered) {
    left_out_.push_back(name +
                        ": its oldest lines left out (lines numbered from there): " + bounds);
  }
  for (auto& record : records) {
    if (auto* run = std::get_if<KeptRun>(&record)) {
      runs_.push_back(std::move(*run));
    } else {
      check_ups_.push_back(std::get<KeptCheckUp>(std::move(record)));
    }
  }
  return std::nullopt;
}

std::vector<std::string> KeptRunsReader::Problems() const {
  std::vector<std::string> problems = named_;
  if (damaged_ > named_.size()) {
    const std::size_t more = damaged_ - named_.size();
    problems.push_back("and " + std::to_string(more) + " more damaged " +
                       (more == 1 ? "line" : "lines") + ", skipped");
  }
  problems.insert(problems.end(), left_out_.begin(), left_out_.end());
  if (duplicates_ > 0) {
    problems.push_back(std::to_string(duplicates_) + (duplicates_ == 1 ? " record" : " records") +
                       " met again, taken once");
  }
  if (later_schema_ > 0) {
    problems.push_back(std::to_string(later_schema_) +
                       (later_schema_ == 1 ? " record" : " records") +
                       " of a later schema, shown as far as this version reads them");
  }
  return problems;
}

}  // namespace host
