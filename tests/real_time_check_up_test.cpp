// The check-up on a real-time host, in this process, through a face and a
// card of the test's own: what it keeps when it is ended before its first step.
#include "platform/host/run/real_time_check_up.h"

#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>

#include "tests/run_tonalux.h"

namespace {

using testing_cli::Slurp;
using testing_cli::TempFolder;

// An output that never comes to its own pace, on a clock that moves only as
// the check-up waits.
class NeverAtPace final : public host::CheckUpCard {
 public:
  Clock::time_point Now() const override { return Clock::time_point() + now_; }
  std::chrono::nanoseconds IdleUntil(Clock::time_point until) override {
    now_ = until - Clock::time_point();
    return {};
  }
  std::optional<std::string> Open(const host::AudioSettings&, host::HostClock,
                                  std::chrono::milliseconds) override {
    return std::nullopt;
  }
  bool AtItsPace() const override { return false; }
  void Finish(machine::Nanos) override {}
  void Play(const machine::SpeakerEvent&, const host::ToneVoice&) override {}
  void Play(const machine::SpeakerEvent&) override {}
  int Rate() const override { return 48000; }
  std::chrono::nanoseconds Latency() const override { return {}; }

 private:
  std::chrono::nanoseconds now_{};
};

// A person's side that asks the check-up to end at its first look for a key.
class EndedAtOnce final : public host::CheckUpFace {
 public:
  void Say(const std::string&) override {}
  void Tell(const std::string&) override {}
  std::optional<char> NextKey(std::chrono::steady_clock::time_point) override {
    throw host::EndedBySignal{SIGTERM};
  }
  int Run(const host::Options&, host::CheckUpMark&) override { return 0; }
};

// Ended while the card comes to its pace, before any step: the line kept
// names the check-up by its seed.
TEST(RealTimeCheckUp, EndedBeforeItsFirstStepItsLineNamesIt) {
  TempFolder folder;
  host::Options options;
  options.check_up = true;
  options.result = folder.File("results.jsonl");
  NeverAtPace card;
  EndedAtOnce face;
  const host::CheckUpEnd end = host::RunRealTimeCheckUp(
      options, host::HostFiles{host::HostKind::Terminal}, face, 0x5eed, &card);
  EXPECT_EQ(end.signo, SIGTERM);
  const auto line = nlohmann::json::parse(Slurp(folder.File("results.jsonl")));
  EXPECT_EQ(line["id"], "0000000000005eed") << line;
  EXPECT_EQ(line["complete"], false) << line;
}

}  // namespace
