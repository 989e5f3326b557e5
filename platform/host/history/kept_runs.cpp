// Reading results.jsonl files: each line a record, or a line named and skipped.
#include "platform/host/history/kept_runs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/host/core/messages.h"
#include "platform/host/core/utf8.h"

namespace host {

namespace {

using nlohmann::json;

// Reads a file in blocks, puts its lines together across the block borders and turns each into a
// run or a named problem. A damaged line costs only itself, while a failure to open or read gives
// up the whole file. Within a record only the time is required; most other fields fall back to a
// default when missing or of the wrong type. The length of a line, the number of lines and the
// bytes read are all bounded, so memory stays bounded too.
constexpr int kSchemaKnown = 1;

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
    // from_chars stops without an error at a non-digit and accepts a minus sign, so "1a" and "-5"
    // have to be refused here.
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
  // Second 60 is let through for leap seconds, and the sum below carries it over: 23:59:60 becomes
  // midnight of the next day. ok() refuses dates such as 30 February.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  return std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
         std::chrono::seconds(*second);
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

std::string Cut(std::string text) {
  if (text.size() <= kLongestText) return text;
  // text[end] is the first byte left out. If a two-byte letter sits at 199 and 200, end moves back
  // to 199 and the letter goes entirely.
  std::size_t end = kLongestText;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

bool HeardRun(const KeptRun& run) {
  if (run.host == "headless") return false;
  return run.audio.empty() || run.audio == "sound_card";
}

std::variant<KeptRun, std::string> ReadKeptLine(std::string_view line) {
  if (!StrictUtf8(line)) return std::string("not UTF-8");
  // With false the parser throws nothing; a failure comes back as a discarded value.
  const json record = json::parse(line, nullptr, false);
  if (record.is_discarded()) return std::string("not JSON (damaged or cut short)");
  if (!record.is_object()) return std::string("not a record");
  KeptRun run;
  const auto time = ReadTime(Text(record, "time"));
  if (!time) return std::string("no time of the run");
  run.time = *time;
  if (const auto schema = record.find("schema"); schema != record.end()) {
    if (!schema->is_number_integer() || schema->get<long long>() < kSchemaKnown)
      return std::string("not a schema this reads");
    // Capped while still a long long, so that a huge number can't overflow the int.
    run.schema = int(std::min<long long>(schema->get<long long>(), 1'000'000));
  }
  run.host = Cut(Text(record, "host"));
  run.audio = Cut(Text(record, "audio"));
  const std::string ear = Text(record, "ear");
  // Any other word, or none, counts as both ears.
  run.ear = ear == "left" ? KeptEar::Left : ear == "right" ? KeptEar::Right : KeptEar::Both;
  const std::string direction = Text(record, "direction");
  const auto result = record.find("result_hz");
  if (Text(record, "outcome") == "sweep" && (direction == "rising" || direction == "falling") &&
      result != record.end() && result->is_number_integer()) {
    const long long hz = result->get<long long>();
    if (hz >= 0 && hz <= 1'000'000) {
      // Direction and result are set together or not at all; the tables read the direction after
      // testing only the result. A result out of range leaves the run without one, and the line is
      // still kept.
      run.direction = direction == "rising" ? KeptDirection::Rising : KeptDirection::Falling;
      run.result_hz = int(hz);
    }
  }
  if (const auto verdict = record.find("verdict"); verdict != record.end() && verdict->is_array() &&
                                                   !verdict->empty() &&
                                                   verdict->front().is_string()) {
    run.verdict = Cut(verdict->front().get<std::string>());
  }
  return run;
}

std::variant<KeptFile, UnreadableFile> ReadKeptFile(const std::string& path, std::size_t index) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, since the calls that build the message may change errno.
    const int error = errno;
    return UnreadableFile{
        QuotingMessage("cannot read ", path, std::string(": ") + std::strerror(error)),
        error == ENOENT};
  }
  struct stat st {};
  // Opening a directory for reading succeeds, so it has to be recognised here.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    return UnreadableFile{QuotingMessage("cannot read ", path, ": Is a directory")};
  }
  KeptFile kept;
  const std::string name = QuotedCut(path, 40);
  const auto problem = [&](std::size_t line, std::string_view why) {
    kept.problems.push_back(name + ":" + std::to_string(line) + ": " + std::string(why) +
                            ", skipped");
  };
  std::string line;
  bool too_long = false;
  std::size_t number = 0, read_bytes = 0;
  const auto end_line = [&] {
    // Blank lines are counted too, though passed over silently, so that the numbers in the
    // problems match the file.
    ++number;
    if (too_long) {
      problem(number, "longer than " + std::to_string(kLongestRecordLine / 1024) + " KiB");
    } else if (!line.empty()) {
      auto run = ReadKeptLine(line);
      if (auto* why = std::get_if<std::string>(&run)) {
        problem(number, *why);
      } else {
        KeptRun& got = std::get<KeptRun>(run);
        got.file = index;
        got.line = number;
        // A record of a later schema is counted but still kept.
        if (got.schema > kSchemaKnown) ++kept.later_schema;
        kept.runs.push_back(std::move(got));
      }
    }
    line.clear();
    too_long = false;
  };
  char buffer[16 * 1024];
  bool stopped = false;
  int error = 0;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // A signal interrupted the read before any data came; it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    read_bytes += std::size_t(n);
    // line and too_long live outside the loop, as a line may start in one block and end in
    // another.
    for (ssize_t at = 0; at < n && !stopped; ++at) {
      const char c = buffer[at];
      if (c == '\n') {
        end_line();
        stopped = number >= kMostRecordLines;
      } else if (line.size() < kLongestRecordLine) {
        line += c;
      } else {
        // The excess bytes are dropped up to the next newline, where end_line reports the line and
        // clears the flag.
        too_long = true;
      }
    }
    // The byte bound is tested after a whole block, so it may be passed by less than 16 KiB.
    if (stopped || read_bytes >= kMostRecordBytes) {
      stopped = true;
      break;
    }
  }
  close(fd);
  // A read that fails midway discards the runs already gathered, so no partial history is taken
  // for a full one.
  if (error != 0) {
    return UnreadableFile{
        QuotingMessage("cannot read ", path, std::string(": ") + std::strerror(error))};
  }
  if (stopped) {
    // The line being read when the bound was met is named, whole or not.
    const std::size_t at = number + (line.empty() && !too_long ? 0 : 1);
    kept.problems.push_back(name + ": read up to line " + std::to_string(at) +
                            ", the rest left (a record file is smaller)");
  } else if (!line.empty() || too_long) {
    // A last line without its end: a record cut short, or one that is whole.
    end_line();
  }
  return kept;
}

}  // namespace host
