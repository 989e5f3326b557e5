// The check-up's JSON line.
#include "platform/host/core/check_up_record.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/host/core/check_up_runs.h"

namespace host {

namespace {

using Json = nlohmann::ordered_json;

double Hundredths(double value) { return std::round(value * 100) / 100; }

Json MsOrNull(const std::optional<milliseconds>& ms) {
  return ms ? Json(ms->count()) : Json(nullptr);
}

Json TextOrNull(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

std::string_view NameOf(ChannelAnswer answer) {
  switch (answer) {
    case ChannelAnswer::Left: return "left";
    case ChannelAnswer::Right: return "right";
    case ChannelAnswer::Both: return "both";
    case ChannelAnswer::Nothing: break;
  }
  return "nothing";
}

std::string_view NameOf(ProbeKind kind) {
  switch (kind) {
    case ProbeKind::Below: return "below";
    case ProbeKind::Above: return "above";
    case ProbeKind::Silent: break;
  }
  return "silent";
}

Json ChannelsOf(const CheckUpRecord& record) {
  Json trials = Json::array();
  for (const ChannelTrial& trial : record.channels) {
    trials.push_back({{"played", RecordEarName(trial.played)}, {"answer", NameOf(trial.answer)}});
  }
  const bool done = record.channels.size() == std::size_t(3 * kChannelTrialsEach);
  return {{"outcome", done ? Json(NameOf(PatternOf(record.channels))) : Json(nullptr)},
          {"trials", trials}};
}

Json HeadphonesOf(const CheckUpRecord& record) {
  Json trials = Json::array();
  for (const AntiphaseAnswer& answer : record.headphones) {
    trials.push_back({{"quietest", answer.trial.quietest},
                      {"antiphase", answer.trial.antiphase},
                      {"answer", answer.answer}});
  }
  const bool done = record.headphones.size() == std::size_t(kAntiphaseTrials);
  return {
      {"outcome", done ? Json(HeadphonesPass(record.headphones) ? "pass" : "fail") : Json(nullptr)},
      {"right", RightAnswers(record.headphones)},
      {"trials", trials}};
}

Json ReactionOf(const CheckUpRecord& record) {
  Json trials = Json::array();
  for (const ReactionTrial& trial : record.reaction) {
    trials.push_back({{"tone_ms", trial.tone_length.count()}, {"key_ms", MsOrNull(trial.key)}});
  }
  const ReactionTime time = host::ReactionOf(record.reaction);
  return {{"counted", time.counted},
          {"median_ms", MsOrNull(time.median)},
          {"spread_ms", MsOrNull(time.spread)},
          {"trials", trials}};
}

Json EarOf(const CheckUpEar& ear, const ReactionTime& reaction) {
  Json runs = Json::array();
  for (const double hz : ear.output_hz) runs.push_back(Hundredths(hz));
  const auto summary = EarRunsOf(ear.output_hz);
  Json line = {
      {"ear", RecordEarName(ear.ear)},
      {"runs", runs},
      {"median_hz", summary ? Json(Hundredths(summary->median_hz)) : Json(nullptr)},
      {"range_hz", summary ? Json(Hundredths(summary->range_hz)) : Json(nullptr)},
      {"corrected_hz", summary && reaction.median
                           ? Json(Hundredths(CorrectedHz(summary->median_hz, *reaction.median)))
                           : Json(nullptr)}};
  Json probes = Json::array();
  if (ear.catch_plan) {
    for (const CatchProbe& probe : ear.catch_plan->probes) {
      probes.push_back({{"kind", NameOf(probe.kind)},
                        {"hz", probe.hz ? Json(Hundredths(*probe.hz)) : Json(nullptr)},
                        {"start_ms", probe.start.count()},
                        {"stop_ms", probe.stop.count()}});
    }
  }
  line["probes"] = probes;
  Json keys = Json::array();
  for (const milliseconds key : ear.catch_keys) keys.push_back(key.count());
  line["keys_ms"] = keys;
  if (ear.catch_plan) {
    const CatchCounts counts = CountsOf(ear.catch_plan->probes, ear.catch_keys);
    line["counts"] = {{"missed_below", counts.missed_below},
                      {"keyed_above", counts.keyed_above},
                      {"keyed_silent", counts.keyed_silent},
                      {"keyed_between", counts.keyed_between}};
    line["grade"] = NameOf(GradeOf(counts));
    line["beyond_output"] = ear.catch_plan->beyond_output;
  } else {
    line["counts"] = nullptr;
    line["grade"] = nullptr;
    line["beyond_output"] = nullptr;
  }
  return line;
}

}  // namespace

std::string CheckUpId(std::uint64_t seed) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(seed));
  return text;
}

std::string CheckUpLine(const CheckUpRecord& record, const RecordSource& source) {
  Json line;
  line["kind"] = "check_up";
  line["outcome"] = "check_up";
  line["id"] = record.id;
  line["time"] = RecordTime(record.ended);
  line["complete"] = record.complete;
  line["channels"] = ChannelsOf(record);
  line["headphones"] = HeadphonesOf(record);
  line["reaction"] = ReactionOf(record);
  const ReactionTime reaction = host::ReactionOf(record.reaction);
  Json ears = Json::array();
  for (const CheckUpEar& ear : record.ears) ears.push_back(EarOf(ear, reaction));
  line["ears"] = ears;
  line["top_hz"] = record.top_hz > 0 ? Json(record.top_hz) : Json(nullptr);
  line["schema"] = kResultSchema;
  line["host"] = RecordHostName(source.host);
  line["version"] = TONALUX_VERSION;
  line["audio"] = RecordAudioName(source.audio);
  line["setup"] = TextOrNull(source.setup_name);
  line["browser"] = source.browser
                        ? Json{{"name", source.browser->name}, {"version", source.browser->version}}
                        : nullptr;
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace host
