// A whole check-up on the virtual clock against simulated listeners: each
// step, each pattern, each grade and the records it leaves.
#include "platform/host/headless/headless_check_up.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "app/hearing_test.h"
#include "tests/run_tonalux.h"

namespace {

using host::Ear;
using host::SimulatedListener;
using host::Wiring;
using Json = nlohmann::json;

// Every check-up in these tests runs with this one seed, so two calls of CheckUp with equal
// listeners can be compared field by field.
constexpr std::uint64_t kSeed = 0x5eed;

// What one check-up gave back and what it wrote. The tests rely on the order of `lines`: a record
// for each run first, the check-up's own record last, hence the many calls of lines.back().
struct CheckedUp {
  host::HeadlessCheckUp result;
  std::vector<Json> lines;  // the --result file's
};

// Runs a whole check-up for the listener in a folder of its own. The folder is local to the call,
// so the result file is parsed here and callers get values, not paths.
CheckedUp CheckUp(const SimulatedListener& listener) {
  testing_cli::TempFolder folder;
  host::Options options;
  options.host = host::HostKind::Headless;
  options.report = folder.File("report.txt");
  options.result = folder.File("results.jsonl");
  options.setup_name = "test phones";
  // The run happens inside this initialiser, so every option must be set above it; `lines` starts
  // empty and is filled from the file the run wrote.
  CheckedUp checked{host::RunHeadlessCheckUp(options, listener, kSeed, ProgramMain), {}};
  std::istringstream text(testing_cli::Slurp(*options.result));
  // Json::parse throws on a line that is not whole JSON, a blank one included, so a malformed
  // record fails the test here.
  for (std::string line; std::getline(text, line);) checked.lines.push_back(Json::parse(line));
  return checked;
}

// The pointer leads into `line`, which must outlive it; nullptr means the ear has no entry. The
// line is const, so "ears" must be present: operator[] cannot add a missing key.
const Json* EarOf(const Json& line, std::string_view ear) {
  for (const Json& each : line["ears"]) {
    if (each["ear"] == ear) return &each;
  }
  return nullptr;
}

TEST(HeadlessCheckUp, AGoodListenerEachEarThreeRunsGoodAndEveryRecordLinked) {
  SimulatedListener listener;
  listener.left_limit_hz = 15000;
  listener.right_limit_hz = 12000;
  const CheckedUp checked = CheckUp(listener);
  ASSERT_TRUE(checked.result.record.complete) << checked.result.said;
  EXPECT_EQ(checked.result.runs, 6);
  EXPECT_EQ(checked.result.exit_code, 0);
  // Two ears of three runs make 6 records, and the check-up's own makes 7.
  ASSERT_EQ(checked.lines.size(), 7u);
  const Json& line = checked.lines.back();
  const std::string id = line["id"];
  // Stops one short of the end, since the last line is the check-up itself. Runs 0 to 2 are the
  // left ear's, 3 to 5 the right's.
  for (std::size_t i = 0; i + 1 < checked.lines.size(); ++i) {
    const Json& run = checked.lines[i];
    EXPECT_EQ(run["kind"], "run");
    EXPECT_EQ(run["check_up"], id);
    EXPECT_EQ(run["direction"], "rising");
    EXPECT_EQ(run["stopped_by"], "key");
    EXPECT_EQ(run["ear"], i < 3 ? "left" : "right");
    EXPECT_EQ(run["setup"], "test phones");
  }
  EXPECT_EQ(line["kind"], "check_up");
  EXPECT_EQ(line["complete"], true);
  EXPECT_EQ(line["channels"]["outcome"], "right");
  EXPECT_EQ(line["headphones"]["outcome"], "pass");
  EXPECT_EQ(line["reaction"]["median_ms"], 300);
  EXPECT_EQ(line["setup"], "test phones");
  EXPECT_EQ(line["host"], "headless");
  for (const auto& [ear, limit] : {std::pair{"left", 15000.0}, std::pair{"right", 12000.0}}) {
    const Json* result = EarOf(line, ear);
    ASSERT_NE(result, nullptr) << ear;
    EXPECT_EQ((*result)["runs"].size(), 3u);
    // The key came a reaction time after the limit: the median lies above
    // it, and the correction brings it back near.
    const double median = (*result)["median_hz"];
    const double corrected = (*result)["corrected_hz"];
    EXPECT_GT(median, limit) << ear;
    EXPECT_LT(corrected, median) << ear;
    EXPECT_NEAR(corrected, limit, 150) << ear;
    EXPECT_EQ((*result)["grade"], "good") << ear;
    EXPECT_EQ((*result)["probes"].size(), 6u);
  }
  EXPECT_NE(checked.result.said.find("about 15 minutes"), std::string::npos);
  EXPECT_NE(checked.result.said.find("trust: good"), std::string::npos) << checked.result.said;
}

TEST(HeadlessCheckUp, WiringThatIsWrongStopsBeforeAnyRunOneEarGoesOn) {
  struct Case {
    Wiring wiring;
    // A limit of nullopt stands for an ear that hears nothing: with only the left one empty, the
    // outcome expected is "left_silent" and the right ear's 3 runs still follow.
    std::optional<double> left;
    std::optional<double> right;
    const char* outcome;
    int runs;
    std::vector<std::string> ears;
  };
  const Case cases[] = {
      {Wiring::Swapped, 15000, 15000, "swapped", 0, {}},
      {Wiring::Mono, 15000, 15000, "mono", 0, {}},
      {Wiring::Straight, std::nullopt, 14000, "left_silent", 3, {"right"}},
      {Wiring::Straight, 14000, std::nullopt, "right_silent", 3, {"left"}},
      {Wiring::Straight, std::nullopt, std::nullopt, "nothing", 0, {}},
  };
  for (const Case& c : cases) {
    SimulatedListener listener;
    listener.wiring = c.wiring;
    listener.left_limit_hz = c.left;
    listener.right_limit_hz = c.right;
    const CheckedUp checked = CheckUp(listener);
    EXPECT_EQ(checked.result.runs, c.runs) << c.outcome;
    // back() on an empty vector is undefined, so this must be an ASSERT; it ends the whole test,
    // later cases included.
    ASSERT_FALSE(checked.lines.empty()) << c.outcome;
    const Json& line = checked.lines.back();
    EXPECT_EQ(line["channels"]["outcome"], c.outcome);
    // One silent ear still makes a complete check-up with 3 runs; the outcomes with 0 runs must be
    // marked incomplete.
    EXPECT_EQ(line["complete"], c.runs > 0) << c.outcome;
    std::vector<std::string> ears;
    for (const Json& ear : line["ears"]) ears.push_back(ear["ear"]);
    EXPECT_EQ(ears, c.ears) << c.outcome;
  }
}

TEST(HeadlessCheckUp, OnLoudspeakersTheHeadphoneCheckFailsAndBothEarsAreTestedTogether) {
  SimulatedListener listener;
  listener.loudspeakers = true;
  const CheckedUp checked = CheckUp(listener);
  const Json& line = checked.lines.back();
  EXPECT_EQ(line["headphones"]["outcome"], "fail");
  EXPECT_LT(line["headphones"]["right"], 5);
  // One entry named "both" replaces the two ears, which is why 3 runs are expected here and not 6.
  ASSERT_EQ(line["ears"].size(), 1u);
  EXPECT_EQ(line["ears"][0]["ear"], "both");
  EXPECT_EQ(checked.result.runs, 3);
  EXPECT_NE(checked.result.said.find("loudspeakers"), std::string::npos);
}

TEST(HeadlessCheckUp, GuessingAtSilenceGradesTheEarDown) {
  struct Case {
    double false_alarm_rate;
    const char* grade;
  };
  // Rates of 0 and 1 leave nothing to chance: the listener keys at no silent probe or at both of
  // an ear's two.
  for (const Case c : {Case{0, "good"}, Case{1, "poor"}}) {
    SimulatedListener listener;
    listener.false_alarm_rate = c.false_alarm_rate;
    // Copies the record, because the CheckedUp it comes from is a temporary gone at the end of
    // this statement.
    const Json line = CheckUp(listener).lines.back();
    for (const Json& ear : line["ears"]) {
      EXPECT_EQ(ear["grade"], c.grade) << c.false_alarm_rate;
      EXPECT_EQ(ear["counts"]["keyed_silent"], c.false_alarm_rate > 0 ? 2 : 0);
    }
  }
}

TEST(HeadlessCheckUp, AnEarAtTheOutputsEdgeHasItsHighProbesLeftOutAndMarked) {
  SimulatedListener listener;
  listener.left_limit_hz = 21000;
  listener.right_limit_hz = 21000;
  // With limits of 21000 Hz only 1050 Hz remain below this top, and each ear is expected to keep 4
  // probes, against the 6 of the good listener's test.
  listener.top_hz = 22050;
  const Json line = CheckUp(listener).lines.back();
  for (const Json& ear : line["ears"]) {
    EXPECT_EQ(ear["beyond_output"], true);
    EXPECT_EQ(ear["probes"].size(), 4u);
  }
}

TEST(HeadlessCheckUp, EscAtEachStepKeepsWhatWasDoneMarkedIncomplete) {
  // Leaving at a step keeps the trials of the steps before it and none of its own. At step 3, for
  // example, there are 9 channel trials, 6 headphone trials, no reaction trials, no runs and a
  // single line.
  for (int step = 1; step <= 5; ++step) {
    SimulatedListener listener;
    listener.leaves_at_step = step;
    const CheckedUp checked = CheckUp(listener);
    ASSERT_FALSE(checked.lines.empty()) << step;
    const Json& line = checked.lines.back();
    EXPECT_EQ(line["kind"], "check_up");
    EXPECT_EQ(line["complete"], false) << step;
    EXPECT_EQ(line["channels"]["trials"].size(), step > 1 ? 9u : 0u) << step;
    EXPECT_EQ(line["headphones"]["trials"].size(), step > 2 ? 6u : 0u) << step;
    EXPECT_EQ(line["reaction"]["trials"].size(), step > 3 ? 5u : 0u) << step;
    // Step 5 is the hearing runs themselves: the listener leaves with one ear's 3 runs done, so 4
    // lines are expected.
    EXPECT_EQ(checked.result.runs, step == 5 ? 3 : 0) << step;
    EXPECT_EQ(checked.lines.size(), std::size_t(checked.result.runs) + 1) << step;
  }
}

TEST(HeadlessCheckUp, AFixedSeedGivesTheSameCheckUp) {
  const Json first = CheckUp({}).lines.back();
  const Json again = CheckUp({}).lines.back();
  // Only these four steps and the id are compared, so a difference in another field of the record
  // does not fail the test.
  for (const char* step : {"channels", "headphones", "reaction", "ears"}) {
    EXPECT_EQ(first[step], again[step]) << step;
  }
  EXPECT_EQ(first["id"], again["id"]);
}

}  // namespace
