// The fan-out of the speaker's changes to the sinks a run chose.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/host/audio/speaker_sink.h"

namespace host {
namespace {

using machine::SpeakerEvent;

// Checks that SinkFanOut passes each change of tone on to its sinks, finishes them once and takes
// its rate and latency from one of them. The fan-out owns its sinks, so what they hear is written
// to records outside them, declared before the fan-out so that they outlive it.
struct Heard {
  std::vector<SpeakerEvent> played;
  int finished = 0;
};

class RecordingSink final : public SpeakerSink {
 public:
  RecordingSink(Heard& heard, int rate, std::optional<std::string> failure = std::nullopt)
      : heard_(heard), rate_(rate), failure_(std::move(failure)) {}
  void Play(const SpeakerEvent& event) override { heard_.played.push_back(event); }
  std::optional<std::string> Finish(machine::Nanos) override {
    ++heard_.finished;
    return failure_;
  }
  int Rate() const override { return rate_; }
  std::optional<std::chrono::nanoseconds> Latency() const override {
    // Made from the rate, so that a test can tell which sink answered: 44100 gives 44100 ms.
    return std::chrono::milliseconds(rate_);
  }

 private:
  Heard& heard_;
  int rate_;
  std::optional<std::string> failure_;
};

TEST(SinkFanOut, EverySinkHearsEveryChangeAndIsFinishedOnce) {
  Heard log, file;
  SinkFanOut sinks;
  sinks.Add(std::make_unique<RecordingSink>(log, 0));
  sinks.Add(std::make_unique<RecordingSink>(file, 48000, "cannot write --wav 'x'"));
  sinks.SilenceNow(5);  // silent already: nothing to say
  sinks.Play({10, 1193});
  EXPECT_EQ(sinks.Playing(), 1193u);
  sinks.SilenceNow(20);
  sinks.SilenceNow(30);
  // The silence at 5 comes before any tone and the one at 30 follows another, so neither is passed
  // on.
  const std::vector<SpeakerEvent> expected = {{10, 1193}, {20, 0}};
  EXPECT_EQ(log.played, expected);
  EXPECT_EQ(file.played, expected);
  EXPECT_EQ(sinks.Finish(40), std::vector<std::string>{"cannot write --wav 'x'"});
  // A second Finish reports no failure again and reaches no sink, as the counts of 1 show.
  EXPECT_TRUE(sinks.Finish(50).empty());
  EXPECT_EQ(log.finished, 1);
  EXPECT_EQ(file.finished, 1);
}

TEST(SinkFanOut, RateAndLatencyAreThoseOfTheFirstSinkThatRenders) {
  Heard a, b, c;
  SinkFanOut sinks;
  EXPECT_EQ(sinks.Rate(), 0);
  EXPECT_EQ(sinks.Latency(), std::chrono::nanoseconds{});
  // A rate of 0 marks a sink that renders nothing, so it is passed over though it was added first.
  sinks.Add(std::make_unique<RecordingSink>(a, 0));
  sinks.Add(std::make_unique<RecordingSink>(b, 44100));
  sinks.Add(std::make_unique<RecordingSink>(c, 48000));
  EXPECT_EQ(sinks.Rate(), 44100);
  EXPECT_EQ(sinks.Latency(), std::chrono::milliseconds(44100));
}

}  // namespace
}  // namespace host
