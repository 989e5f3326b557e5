// The record's JSON line: its fields and their figures.
#include "platform/host/core/result_line.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <numbers>

#include "platform/host/core/exit_codes.h"

namespace host {

namespace {

std::string Utc(std::chrono::system_clock::time_point at) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count();
  const std::time_t time = std::time_t(seconds);
  std::tm utc{};
  char text[32] = "";
  if (gmtime_r(&time, &utc) != nullptr)
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Divided, not multiplied by a step such as 0.01, which no double holds: the
// number written is then the shortest one with those decimals.
double Rounded(double value, double per_unit) { return std::round(value * per_unit) / per_unit; }

constexpr double kHundredths = 100;
constexpr double kThousandths = 1000;

double Ms(std::chrono::nanoseconds duration) {
  return Rounded(std::chrono::duration<double, std::milli>(duration).count(), kThousandths);
}

// What the speaker played at the moment: its frequency, or null for silence.
nlohmann::ordered_json HzAt(std::span<const machine::SpeakerEvent> tones, machine::Nanos at) {
  const auto tone = ToneAt(tones, at);
  if (!tone) return nullptr;
  return Rounded(tone->Hz(), kHundredths);
}

const char* NameOf(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Sweep: return "sweep";
    case RunOutcome::Quit: return "quit";
    case RunOutcome::Break: return "break";
    case RunOutcome::Error: return "error";
    case RunOutcome::HostEnded: break;
  }
  return "host_ended";
}

const char* NameOf(RecordAudio audio) {
  switch (audio) {
    case RecordAudio::SoundCard: return "sound_card";
    case RecordAudio::File: return "file";
    case RecordAudio::None: break;
  }
  return "none";
}

const char* NameOf(ToneShape shape) { return shape == ToneShape::Sine ? "sine" : "speaker"; }

const char* NameOf(Ear ear) {
  switch (ear) {
    case Ear::Left: return "left";
    case Ear::Right: return "right";
    case Ear::Both: break;
  }
  return "both";
}

// The level on both scales: as asked, and as the other gives it, the peak of
// the tone's fundamental in dBFS (none for silence at 0%).
nlohmann::ordered_json LevelOf(const AudioSettings& sound) {
  const double amplitude = SquareAmplitude(sound);
  const double fundamental = amplitude * 4 / std::numbers::pi;
  nlohmann::ordered_json level;
  if (sound.level_dbfs) {
    // Hundredths, or three figures for a level so faint that they would say 0.
    const double percent = 100 * amplitude / kFullVolumeAmplitude;
    const double figures = percent > 0 ? std::pow(10.0, 2 - std::floor(std::log10(percent))) : 1;
    level["percent"] = Rounded(percent, std::max(kHundredths, figures));
    level["dbfs"] = *sound.level_dbfs;
  } else {
    level["percent"] = sound.volume_percent;
    level["dbfs"] = fundamental > 0
                        ? nlohmann::ordered_json(Rounded(20 * std::log10(fundamental), kHundredths))
                        : nullptr;
  }
  return level;
}

nlohmann::ordered_json TextOrNull(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

// A volume per channel: one number when every channel has it, else each.
nlohmann::ordered_json VolumeOf(const Loudness& loudness) {
  const std::vector<int>& channels = loudness.volume_percent;
  if (channels.empty()) return nullptr;
  if (std::adjacent_find(channels.begin(), channels.end(), std::not_equal_to<>()) ==
      channels.end()) {
    return channels.front();
  }
  return channels;
}

nlohmann::ordered_json MutedOf(const Loudness& loudness) {
  if (!loudness.muted) return nullptr;
  return *loudness.muted;
}

// Whether the sweep's sound up to the key, as it reached the listener a
// latency later, had a gap in it: a gap is seen once the device asks again,
// after the sound it lacked.
bool HeardThroughGap(const RunRecord& record, machine::Nanos key,
                     std::chrono::nanoseconds latency) {
  const auto first = std::find_if(record.tones.begin(), record.tones.end(),
                                  [](const machine::SpeakerEvent& e) { return e.divisor != 0; });
  if (first == record.tones.end()) return false;
  const machine::Nanos heard_until = key + latency.count();
  return std::any_of(record.dropout_times.begin(), record.dropout_times.end(),
                     [&](machine::Nanos at) { return at >= first->at && at <= heard_until; });
}

// What the sound server said the output plays into, each field null where it
// could not be told.
void AddSetup(nlohmann::ordered_json& into, const OutputSetup& setup) {
  into["device"] = TextOrNull(setup.device);
  into["driver"] = TextOrNull(setup.driver);
  into["bus"] = TextOrNull(setup.bus);
  into["form_factor"] = TextOrNull(setup.form_factor);
  into["profile"] = TextOrNull(setup.profile);
  into["codec"] = TextOrNull(setup.codec);
  into["volume_percent"] = {{"sink", VolumeOf(setup.sink)}, {"stream", VolumeOf(setup.stream)}};
  into["muted"] = {{"sink", MutedOf(setup.sink)}, {"stream", MutedOf(setup.stream)}};
  into["reported_latency_ms"] =
      setup.reported_latency_ms
          ? nlohmann::ordered_json(Rounded(*setup.reported_latency_ms, kThousandths))
          : nullptr;
}

}  // namespace

std::string ResultLine(const RunRecord& record, const AudioSettings& sound,
                       const RecordSource& source) {
  nlohmann::ordered_json line;
  // A later kind of line (a check-up's) shares the file; a reader skips a kind it does not know.
  line["kind"] = "run";
  line["time"] = Utc(record.ended);
  line["outcome"] = NameOf(OutcomeOf(record));
  if (!record.exit_code) {
    line["exit_code"] = nullptr;
  } else {
    line["exit_code"] = record.output_lost ? kExitWriteFailed : *record.exit_code;
  }
  if (record.shown) {
    const ShownResult& shown = *record.shown;
    line["direction"] = shown.sweep.Direction() == SweepDirection::Rising ? "rising" : "falling";
    line["result_hz"] = shown.result_hz;
    line["result_line"] = shown.result_line;
    line["verdict"] = shown.verdict;
    const auto key = StoppingKey(shown, record.tones, record.key_times);
    line["stopped_by"] = key ? "key" : "end";
    if (key) {
      line["key_ms"] = Ms(std::chrono::nanoseconds(*key));
      line["speaker_hz"] = HzAt(record.tones, *key);
      // What reached the output, and whether through a gap, depend on the
      // latency: null where it was not measured.
      const auto& latency = record.output_latency;
      line["output_hz"] =
          latency ? nlohmann::ordered_json(HzAt(record.tones, *key - latency->count())) : nullptr;
      line["heard_through_gap"] =
          record.output_rate_hz > 0 && latency
              ? nlohmann::ordered_json(HeardThroughGap(record, *key, *latency))
              : nullptr;
    }
  }
  // What the output can play: nothing at or above half its rate. The screen
  // says what the program says; the record, whether the result lies beyond.
  const bool renders = record.output_rate_hz > 0;
  const int top_hz = record.output_rate_hz / 2;  // every rate a card runs at is even
  line["output"] = {
      {"rate_hz", record.output_rate_hz},
      {"top_hz", renders ? nlohmann::ordered_json(top_hz) : nullptr},
      {"beyond_output", renders && record.shown
                            ? nlohmann::ordered_json(record.shown->result_hz > top_hz)
                            : nullptr},
      {"latency_ms",
       record.output_latency ? nlohmann::ordered_json(Ms(*record.output_latency)) : nullptr},
      {"merged_events", record.merged_events},
      {"dropouts", record.dropouts}};
  AddSetup(line["output"], record.setup_at_start);
  AddSetup(line["output"]["at_end"], record.setup_at_end);
  line["ear"] = NameOf(sound.ear);
  line["tone"] = NameOf(sound.shape);
  line["level"] = LevelOf(sound);
  line["schema"] = kResultSchema;
  line["host"] = std::string(NameOf(source.host));
  line["version"] = TONALUX_VERSION;
  line["audio"] = NameOf(source.audio);
  line["setup"] = TextOrNull(source.setup_name);
  line["browser"] = source.browser ? nlohmann::ordered_json{{"name", source.browser->name},
                                                            {"version", source.browser->version}}
                                   : nullptr;
  line["check_up"] = TextOrNull(source.check_up);
  // Text the program wrote may hold any byte; it is replaced, not refused.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string RecordTime(std::chrono::system_clock::time_point at) { return Utc(at); }

std::string_view RecordHostName(HostKind host) { return NameOf(host); }

std::string_view RecordAudioName(RecordAudio audio) { return NameOf(audio); }

std::string_view RecordEarName(Ear ear) { return NameOf(ear); }

}  // namespace host
