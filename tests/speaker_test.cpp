// The tone service on the timer ports, and what the speaker is heard to play.
#include "platform/machine/machine.h"
#include "tests/headless_fixture.h"

namespace {

using namespace testing_pc;
using machine::Pc;

HeadlessConfig Traced() {
  HeadlessConfig config;
  config.boot.trace_ports = true;
  return config;
}

std::vector<std::pair<Word, Byte>> Writes() {
  std::vector<std::pair<Word, Byte>> writes;
  for (const machine::PortWrite& w : Pc().port_writes) writes.emplace_back(w.port, w.value);
  return writes;
}

TEST(Tone, LowRequestsChangeNothing) {
  const auto result = RunOnPc(
      [] {
        ToneOn(16);
        ToneOn(18);
        EXPECT_TRUE(Pc().port_writes.empty());
        ToneOn(19);
        WaitMs(10);
        ToneOn(5);
        WaitMs(10);
      },
      Traced());
  ASSERT_EQ(result.tones.size(), 2u);  // 19 Hz, then the silence at the end of the run
  EXPECT_EQ(result.tones[0].divisor, 1193181u / 19);
  EXPECT_EQ(result.tones[1].divisor, 0u);
  // Reading port 61h costs a microsecond of bus time.
  EXPECT_NEAR(Ms(result.tones[1].at), 20, 0.01);
}

TEST(Tone, ControlWordOnlyWhenTheGateWasClosed) {
  RunOnPc(
      [] {
        ToneOn(1000);
        ToneOn(2000);
        ToneOff();
        ToneOn(24);
      },
      Traced());
  using W = std::vector<std::pair<Word, Byte>>;
  // 1193181 div 1000 = 1193 (04A9h), div 2000 = 596 (0254h), div 24 = 49715 (C233h).
  EXPECT_EQ(Writes(), (W{{0x61, 0x03},
                         {0x43, 0xB6},
                         {0x42, 0xA9},
                         {0x42, 0x04},
                         {0x42, 0x54},
                         {0x42, 0x02},
                         {0x61, 0x00},
                         {0x61, 0x03},
                         {0x43, 0xB6},
                         {0x42, 0x33},
                         {0x42, 0xC2}}));
}

TEST(Tone, TheDividendIs1193181) {
  // 1193182 = 2 * 41 * 14551: these two requests tell the dividends apart.
  for (const auto& [hz, divisor] : {std::pair<Word, std::uint32_t>{82, 14550}, {14551, 81}}) {
    const auto result = RunOnPc([hz = hz] { ToneOn(hz); });
    ASSERT_FALSE(result.tones.empty());
    EXPECT_EQ(result.tones[0].divisor, divisor) << hz << " Hz";
  }
}

TEST(Tone, EachToneOnIsOneChangeOfWhatIsPlayed) {
  const auto result = RunOnPc([] {
    ToneOn(1000);
    WaitMs(20);
    ToneOff();
    WaitMs(20);
    ToneOn(2000);  // the old count is still loaded when the gate opens
    WaitMs(20);
    ToneOn(2000);  // the same tone again is no change
    WaitMs(20);
  });
  std::vector<std::uint32_t> divisors;
  for (const auto& e : result.tones) divisors.push_back(e.divisor);
  EXPECT_EQ(divisors, (std::vector<std::uint32_t>{1193, 0, 596, 0}));
  EXPECT_NEAR(Ms(result.tones[2].at), 40, 0.01);
  EXPECT_NEAR(result.tones[0].Hz(), 1000.15, 0.01);
}

TEST(Tone, GateAloneOrCountAlonePlaysNothing) {
  const auto result = RunOnPc([] {
    PortOut(0x61, 0x03);  // no count loaded yet
    WaitMs(5);
    PortOut(0x43, 0xB6);
    PortOut(0x42, 0x00);
    WaitMs(5);  // half a count
    PortOut(0x42, 0x10);
    WaitMs(5);
    PortOut(0x61, 0x01);  // timer runs, speaker data off
  });
  ASSERT_EQ(result.tones.size(), 2u);
  EXPECT_EQ(result.tones[0].divisor, 0x1000u);
  EXPECT_EQ(result.tones[0].at, 10 * kNanosPerMs);
  EXPECT_EQ(result.tones[1].divisor, 0u);
}

TEST(Tone, SilencedWhenTheRunEndsWhileSounding) {
  const auto result = RunOnPc(
      [] {
        ToneOn(440);
        WaitMs(100);
        GetKey();  // the script has no key: the host ends the run
      },
      RunEnd::OutOfKeys);
  EXPECT_EQ(result.stop, host::HostStop::OutOfKeys);
  ASSERT_EQ(result.tones.size(), 2u);
  EXPECT_EQ(result.tones.back().divisor, 0u);
  EXPECT_NEAR(Ms(result.tones.back().at), 100, 0.01);
}

}  // namespace
