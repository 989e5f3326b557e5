// The virtual PC's adapter, retrace timing, BIOS services and heap.
#include "platform/machine/machine.h"

#include "tests/headless_fixture.h"

namespace {

using namespace testing_pc;
using machine::Pc;

TEST(Crt, StatusFollowsVgaTextTiming) {
  // One line is 900 dots of 28.322 MHz: 31.78 us, 720 of them drawn.
  EXPECT_NEAR(machine::kLinePeriodNs, 31777, 1);
  EXPECT_EQ(machine::CrtStatus(0), 0);
  EXPECT_EQ(machine::CrtStatus(25000), 0);                            // drawing line 0
  EXPECT_EQ(machine::CrtStatus(26000), machine::kDisplayNotDrawing);  // its blanking
  EXPECT_EQ(machine::CrtStatus(32000), 0);                            // line 1 drawn
  const machine::Nanos line = 31777;
  EXPECT_EQ(machine::CrtStatus(400 * line + 100), machine::kDisplayNotDrawing);
  EXPECT_EQ(machine::CrtStatus(413 * line),
            machine::kDisplayNotDrawing | machine::kVerticalRetrace);
  EXPECT_EQ(machine::CrtStatus(415 * line), machine::kDisplayNotDrawing);
  // 449 lines a frame: 70 frames a second.
  const auto frame = machine::Nanos(449 * machine::kLinePeriodNs);
  EXPECT_NEAR(1e9 / double(frame), 70.09, 0.02);
  EXPECT_NEAR(double(machine::kFramePeriod), double(frame), 1);
  EXPECT_EQ(machine::CrtStatus(frame + 100), 0);
}

// The longest run a user can ask for is a week: the dots drawn by then are
// exact, where the plain product of nanoseconds and dot clock overflows.
constexpr machine::Nanos kWeek = 604'800'000LL * machine::kNanosPerMs;
static_assert(machine::DotsAt(kWeek) ==
              std::int64_t(__int128(kWeek) * machine::kDotClockHz / machine::kNanosPerSecond));
static_assert(machine::DotsAt(kWeek + 999'999'999) ==
              std::int64_t(__int128(kWeek + 999'999'999) * machine::kDotClockHz /
                           machine::kNanosPerSecond));

TEST(Crt, PortReadsCostBusTimeSoARetraceWaitEnds) {
  RunOnPc([] {
    const machine::Nanos start = machine::AttachedHost().Now();
    int reads = 0;
    while ((PortIn(0x3DA) & 1) == 0) ++reads;
    const machine::Nanos waited = machine::AttachedHost().Now() - start;
    EXPECT_NEAR(double(waited), 25422, 1000);  // the drawn part of line 0
    EXPECT_NEAR(reads, 25, 1);
  });
}

TEST(Crt, MonochromeAdapterHasNoStatusAt3DA) {
  HeadlessConfig config;
  config.boot.adapter = machine::AdapterKind::Monochrome;
  RunOnPc(
      [] {
        for (int i = 0; i < 2000; ++i) EXPECT_EQ(PortIn(0x3DA), 0xFF);
        EXPECT_EQ(PeekByte(0x0040, 0x0010) & 0x30, 0x30);
      },
      config);
  RunOnPc([] { EXPECT_EQ(PeekByte(0x0040, 0x0010) & 0x30, 0x20); });
}

TEST(Crt, ConsoleWritesTheAdaptersVideoMemory) {
  HeadlessConfig config;
  config.boot.adapter = machine::AdapterKind::Monochrome;
  RunOnPc(
      [] {
        TextAttr = 0x70;
        PutText("M");
        EXPECT_EQ(PeekWord(0xB000, 0), 0x704D);
        EXPECT_EQ(PeekWord(0xB800, 0), 0);
      },
      config);
  RunOnPc([] {
    PutText("C");
    EXPECT_EQ(PeekWord(0xB800, 0), 0x0743);
  });
}

TEST(Bios, CursorShapeBitHidesTheCursor) {
  const auto result = RunOnPc([] {
    Registers regs;
    regs.SetAH(0x03);
    VideoInterrupt(regs);
    EXPECT_EQ(regs.CX, 0x0607);
    EXPECT_EQ(regs.DX, 0x0000);
    regs.CX |= 0x2000;
    regs.SetAH(0x01);
    VideoInterrupt(regs);
    MoveCursor(12, 7);
    regs.SetAH(0x03);
    VideoInterrupt(regs);
    EXPECT_EQ(regs.CX, 0x2607);
    EXPECT_EQ(regs.DH(), 6);
    EXPECT_EQ(regs.DL(), 11);
  });
  EXPECT_FALSE(result.final_screen.cursor_visible);
}

TEST(Bios, PaletteRegistersAndBlink) {
  const auto result = RunOnPc([] {
    EXPECT_EQ(Pc().adapter.palette, machine::kDefaultPalette);
    Registers regs;
    regs.AX = 0x1000;
    regs.BX = 0x0906;  // register 6 := colour value 9
    VideoInterrupt(regs);
    regs.BX = 0x0511;  // the overscan register is not a palette register
    VideoInterrupt(regs);
    regs.AX = 0x1003;
    regs.BX = 0;
    VideoInterrupt(regs);
  });
  std::array<Byte, 16> expected = machine::kDefaultPalette;
  expected[6] = 9;
  EXPECT_EQ(result.final_screen.palette, expected);
  EXPECT_FALSE(result.final_screen.blink);
}

TEST(Bios, PaletteValuesAsTheEgaShowsThem) {
  using machine::PaletteRgb;
  using machine::Rgb;
  EXPECT_EQ(PaletteRgb(9), (Rgb{0, 0, 255}));
  EXPECT_EQ(PaletteRgb(1), (Rgb{0, 0, 0xAA}));
  EXPECT_EQ(PaletteRgb(20), (Rgb{0xAA, 0x55, 0}));  // the default brown
  EXPECT_EQ(PaletteRgb(7), (Rgb{0xAA, 0xAA, 0xAA}));
  EXPECT_EQ(PaletteRgb(56), (Rgb{0x55, 0x55, 0x55}));
  EXPECT_EQ(PaletteRgb(63), (Rgb{255, 255, 255}));
}

TEST(Heap, OverflowEndsWithTheRunTimeError) {
  HeadlessConfig config;
  config.boot.heap_limit = 10000;
  bool two_taken = false, ran_on = false;
  const auto result = RunOnPc(
      [&] {
        HeapBlock a = GetMem(4000);
        HeapBlock b = GetMem(4000);
        EXPECT_EQ(Pc().heap.in_use, 8000u);
        two_taken = true;
        HeapBlock c = GetMem(4000);
        ran_on = true;
      },
      config, RunEnd::Exited);
  EXPECT_TRUE(two_taken);  // the third block, not an earlier one, overflowed
  EXPECT_FALSE(ran_on);
  EXPECT_EQ(result.exit_code, 203);
  EXPECT_EQ(result.report, "Runtime error 203: heap overflow");
  EXPECT_EQ(RowText(result.final_screen, 1), "Runtime error 203: heap overflow");
  EXPECT_EQ(Pc().heap.in_use, 0u);  // the blocks went back as the program ended
}

TEST(Heap, BlocksGoBackWhenDestroyed) {
  RunOnPc([] {
    {
      HeapBlock a = GetMem(4000);
      EXPECT_EQ(a.Bytes().size(), 4000u);
      EXPECT_EQ(Pc().heap.live_blocks, 1u);
    }
    EXPECT_EQ(Pc().heap.live_blocks, 0u);
    EXPECT_EQ(Pc().heap.takes, 1u);
  });
}

// A cell written with what it already held counts as written: a host that
// hands the screen back must not tell such a cell from an untouched one.
TEST(VideoMemory, RecordsEveryCellWrittenSinceItWasLastForgotten) {
  for (const auto adapter : {machine::AdapterKind::Color, machine::AdapterKind::Monochrome}) {
    HeadlessConfig config;
    config.boot.adapter = adapter;
    config.boot.user_screen = {"user text"};
    RunOnPc(
        [] {
          const machine::CellMask& written = Pc().memory.ScreenWrites();
          EXPECT_TRUE(written.none());  // the booted screen is nobody's writing
          const Word segment = Pc().VideoSegment();
          const Word other = segment == 0xB800 ? 0xB000 : 0xB800;
          PokeWord(segment, 2 * 81, PeekWord(segment, 2 * 81));  // unchanged, but written
          PokeByte(segment, 2 * 1999 + 1, 0x07);                 // the last cell's attribute
          PokeWord(other, 0, 0x0741);                            // not this adapter's screen
          PokeWord(segment, 4000, 0x0741);                       // beyond the screen
          EXPECT_EQ(written.count(), 2u);
          EXPECT_TRUE(written.test(81));
          EXPECT_TRUE(written.test(1999));

          Pc().memory.ForgetScreenWrites();
          MoveCursor(6, 3);
          TextAttr = 0x07;
          PutText("  a ");  // the console's writes count, spaces too
          EXPECT_EQ(written.count(), 4u);
          for (int col = 5; col <= 8; ++col) EXPECT_TRUE(written.test(std::size_t(2 * 80 + col)));
        },
        config);
  }
}

TEST(Program, EndServiceNeverReturnsAndGivesTheCode) {
  bool ran_on = false;
  const auto result = RunOnPc(
      [&] {
        Halt(42);
        ran_on = true;
      },
      RunEnd::Exited);
  EXPECT_FALSE(ran_on);
  EXPECT_EQ(result.exit_code, 42);
}

}  // namespace
