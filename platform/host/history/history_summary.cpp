// The setups and series of a history and their figures.
#include "platform/host/history/history_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace host {

namespace {

// Halves rounded up.
int MedianOf(std::vector<int> values) {
  // Sorts its own copy, so the caller's order by time stays. The values must not be empty. With an
  // even number the middle two are averaged: 15000 and 15001 give 15001.
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle] + 1) / 2;
}

// Each run must have a result, as it is read unchecked; the counted runs passed in do, by Counts.
std::vector<int> ResultsOf(std::span<const KeptRun* const> runs) {
  std::vector<int> results;
  for (const KeptRun* run : runs) results.push_back(*run->result_hz);
  return results;
}

// Four significant digits without trailing zeros: 70 gives "70%", 33.333 gives "33.33%".
std::string PercentText(double percent) {
  char text[16];
  std::snprintf(text, sizeof text, "%.4g%%", percent);
  return text;
}

// One setup or two: a name groups by itself (the level and the tone still
// part it); else the host's kind and what the server told of the output,
// the volume within a few points.
bool SameSetup(const KeptRun::Setup& a, bool a_page, const KeptRun::Setup& b, bool b_page) {
  if (a.level_percent != b.level_percent || a.tone != b.tone || a.name != b.name) return false;
  // Under one name, another device or volume does not part the setups.
  if (!a.name.empty()) return true;
  if (a_page != b_page || a.device != b.device || a.bus != b.bus ||
      a.form_factor != b.form_factor || a.codec != b.codec) {
    return false;
  }
  // A known volume and an unknown one are two setups; two unknown ones agree.
  if (a.volume_percent.has_value() != b.volume_percent.has_value()) return false;
  return !a.volume_percent || std::abs(*a.volume_percent - *b.volume_percent) <= kVolumePoints;
}

// What is unknown shows as a question mark: "level ?, tone ?". The text is never empty, which
// DrawHistory needs to make its first letter a capital.
std::string LevelAndToneOf(const KeptRun::Setup& s) {
  return "level " + (s.level_percent ? PercentText(*s.level_percent) : std::string("?")) + ", " +
         (s.tone.empty() ? std::string("tone ?") : s.tone + " tone");
}

// What played it; a native host is the usual, so only the page is named.
std::string OutputOf(const SetupGroup& group) {
  const KeptRun::Setup& s = group.setup;
  std::vector<std::string> parts;
  if (!s.name.empty()) parts.push_back("\"" + s.name + "\"");
  if (group.page) parts.push_back("the page");
  if (!s.device.empty()) parts.push_back(s.device);
  // Bus and form factor are joined by a space and the codec follows a comma, each left out when
  // empty, so no stray separator appears.
  std::string kind;
  for (const std::string* part : {&s.bus, &s.form_factor}) {
    if (!part->empty()) kind += (kind.empty() ? "" : " ") + *part;
  }
  if (!s.codec.empty()) kind += (kind.empty() ? "" : ", ") + s.codec;
  if (!kind.empty()) {
    if (s.device.empty()) {
      parts.push_back(kind);
    } else {
      // The last part is the device here, since it was pushed just before; a part pushed in
      // between would get the brackets instead.
      parts.back() += " (" + kind + ")";
    }
  }
  if (s.volume_percent) parts.push_back("volume " + PercentText(*s.volume_percent));
  // Said only when device, kind and volume are all unknown; a name or the page may still stand
  // before it.
  if (s.device.empty() && kind.empty() && !s.volume_percent) parts.push_back("its output not told");
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : ", ") + parts[i];
  return text;
}

// A word or two: the user's name, else what the output is.
std::string ShortNameOf(const SetupGroup& group) {
  // The user's name is returned without the volume, which is added only to the names made up here.
  const KeptRun::Setup& s = group.setup;
  if (!s.name.empty()) return s.name;
  std::string name = !s.form_factor.empty() ? s.form_factor
                     : !s.device.empty()    ? s.device
                     : group.page           ? "page"
                                            : "native";
  if (s.volume_percent) name += " " + PercentText(*s.volume_percent);
  return name;
}

}  // namespace

const char* NameOf(KeptEar ear) {
  switch (ear) {
    case KeptEar::Left: return "left";
    case KeptEar::Right: return "right";
    case KeptEar::Both: break;
  }
  return "both";
}

const char* NameOf(KeptDirection direction) {
  return direction == KeptDirection::Rising ? "rising" : "falling";
}

// No doubt gives an empty text, so callers ask Counts first, as the CSV does before writing "no:
// ".
const char* NameOf(KeptRun::Doubt doubt) {
  switch (doubt) {
    case KeptRun::Doubt::PlayedToTheEnd: return "it played to the end, no key stopped it";
    case KeptRun::Doubt::Dropouts: return "the sound dropped out";
    case KeptRun::Doubt::MergedEvents: return "tones were merged";
    case KeptRun::Doubt::BeyondOutput: return "beyond what the output plays";
    case KeptRun::Doubt::None: break;
  }
  return "";
}

const char* BetterOf(KeptDirection direction) {
  return direction == KeptDirection::Rising ? "higher is better" : "lower is better";
}

// A run without a result does not count even when nothing casts doubt on it, so a counted run's
// result can be read unchecked.
bool Counts(const KeptRun& run) { return run.result_hz && run.doubt == KeptRun::Doubt::None; }

// The history points into both spans: they must outlive it and not be sorted or resized meanwhile.
// They must come sorted by time, since the latest result, the medians of the last runs and the
// preferred check-up all go by order.
History HistoryOf(std::span<const KeptRun> runs, std::span<const KeptCheckUp> check_ups) {
  History history;
  // Finds the setup's index or adds it at the end. The setup first seen stands for its group, so
  // volumes are compared with that one and cannot drift step by step. An index stays valid when
  // the list grows, where a reference might not.
  const auto setup_for = [&history](const KeptRun::Setup& setup, bool page) {
    std::size_t at = 0;
    while (at < history.setups.size() &&
           !SameSetup(history.setups[at].setup, history.setups[at].page, setup, page)) {
      ++at;
    }
    if (at == history.setups.size()) history.setups.push_back({setup, page, {}, {}, {}, {}});
    return at;
  };
  // Runs without a result get an entry too, which keeps setup_of in step with the runs.
  for (const KeptRun& run : runs) {
    history.setup_of.push_back(setup_for(run.setup, PageRun(run)));
  }
  // Each check-up with the runs that name it; the setup is its runs'.
  std::map<std::string, std::size_t> by_id;
  for (const KeptCheckUp& check_up : check_ups) {
    // Of check-ups with the same id the first is kept and the later ones are dropped. The index
    // stored is the place the group takes on the next line.
    if (!by_id.emplace(check_up.id, history.check_ups.size()).second) continue;
    history.check_ups.push_back({&check_up, 0, {}});
  }
  history.check_up_of.resize(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].check_up.empty()) continue;
    const auto found = by_id.find(runs[i].check_up);
    // A run that names a check-up not among those given stays unlinked, and is then treated as a
    // single run in the series.
    if (found == by_id.end()) continue;
    history.check_up_of[i] = found->second;
    history.check_ups[found->second].runs.push_back(&runs[i]);
  }
  for (CheckUpGroup& group : history.check_ups) {
    const auto first = std::find_if(group.runs.begin(), group.runs.end(),
                                    [](const KeptRun* run) { return run->result_hz.has_value(); });
    if (first != group.runs.end()) {
      // The pointer's distance from the start of the span is the run's index, which setup_of goes
      // by.
      group.setup = history.setup_of[std::size_t(*first - runs.data())];
    } else {
      // No run of it kept: what its own line tells, the user's name and the host.
      KeptRun::Setup setup;
      setup.name = group.check_up->setup_name;
      group.setup = setup_for(setup, PageRun(*group.check_up));
    }
  }
  // Sized only now, because the loop above may still have added setups.
  history.preferred.resize(history.setups.size());
  for (std::size_t i = 0; i < history.check_ups.size(); ++i) {
    if (WholeResult(*history.check_ups[i].check_up)) {
      // A later whole check-up replaces an earlier one, so the last in order is the setup's
      // preferred.
      history.preferred[history.check_ups[i].setup] = i;
    }
  }
  // Short names told apart where two setups would share one.
  for (std::size_t i = 0; i < history.setups.size(); ++i) {
    SetupGroup& group = history.setups[i];
    group.level_and_tone = LevelAndToneOf(group.setup);
    group.output = OutputOf(group);
    group.description = group.level_and_tone + "; " + group.output;
    group.short_name = ShortNameOf(group);
    int same = 1;
    // The earlier names are worked out afresh, as their stored ones may already carry a number.
    // Three setups called "headset" become "headset", "headset #2" and "headset #3".
    for (std::size_t j = 0; j < i; ++j) same += ShortNameOf(history.setups[j]) == group.short_name;
    if (same > 1) group.short_name += " #" + std::to_string(same);
  }
  for (const KeptDirection direction : {KeptDirection::Rising, KeptDirection::Falling}) {
    for (const KeptEar ear : {KeptEar::Left, KeptEar::Right, KeptEar::Both}) {
      for (std::size_t setup = 0; setup < history.setups.size(); ++setup) {
        Series series{ear, direction, setup, {}, {}, {}, {}, {}, {}, false};
        for (std::size_t i = 0; i < runs.size(); ++i) {
          const KeptRun& run = runs[i];
          // Runs linked to a check-up stay out of the series; they are shown through their
          // check-up instead.
          if (run.ear != ear || run.direction != direction || !run.result_hz ||
              history.setup_of[i] != setup || history.check_up_of[i]) {
            continue;
          }
          series.runs.push_back(&run);
          // A run that does not count is still in the series' runs, to be shown, but enters none
          // of the figures below.
          if (Counts(run)) series.counted.push_back(&run);
        }
        if (series.runs.empty()) continue;
        const std::vector<int> counted = ResultsOf(series.counted);
        if (!counted.empty()) {
          series.latest_hz = counted.back();
          // With fewer counted runs than the median asks for, all of them are taken.
          const std::size_t last = std::min<std::size_t>(counted.size(), kMedianOfLast);
          series.median_hz = MedianOf({counted.end() - std::ptrdiff_t(last), counted.end()});
        }
        if (counted.size() >= std::size_t(kRunsForSpread)) {
          // The first three and the last three, each about its own median:
          // the run-to-run spread, not the change between them.
          const auto three = std::ptrdiff_t(kRunsForSpread);
          // Results 15000, 15100, 15050, 15400, 15420, 15500 have medians 15050 and 15420, so
          // deviations 50, 50, 0 and 20, 0, 80; their median is 35. With three runs both groups
          // are the same ones, which leaves the median as it was.
          std::vector<int> deviations;
          for (const std::vector<int>& runs_of :
               {std::vector<int>(counted.begin(), counted.begin() + three),
                std::vector<int>(counted.end() - three, counted.end())}) {
            const int median = MedianOf(runs_of);
            for (const int hz : runs_of) deviations.push_back(std::abs(hz - median));
          }
          // The floor keeps a few identical results from giving a spread of 0, by which any change
          // at all would pass as real.
          series.spread_hz =
              std::max(direction == KeptDirection::Rising ? kLeastSpreadHz : kLeastFallingSpreadHz,
                       MedianOf(deviations));
        }
        // With a run beyond the first three, the last three against them.
        if (counted.size() > std::size_t(kRunsForSpread)) {
          const auto three = std::ptrdiff_t(kRunsForSpread);
          // Last minus first, so a plus means a higher tone, which is better only for the rising
          // sweep. With four or five runs the two groups overlap.
          series.change_hz = MedianOf({counted.end() - three, counted.end()}) -
                             MedianOf({counted.begin(), counted.begin() + three});
          // The change must exceed twice the spread: at a spread of 50, a change of 100 is not
          // real and 101 is. The spread is set here, since its condition is the weaker one.
          series.change_is_real = std::abs(*series.change_hz) > 2 * *series.spread_hz;
        }
        history.series.push_back(std::move(series));
      }
    }
  }
  return history;
}

}  // namespace host
