// Drawing the PC's display in a terminal: glyphs, colours, differences only.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/terminal/colors.h"
#include "platform/host/terminal/renderer.h"
#include "platform/host/terminal/terminal_host.h"

namespace {

using host::CellLook;
using host::ColorMode;
using host::Renderer;
using host::Screen;
using machine::Rgb;

Screen BlankFrame(Word cell = 0x0720) {
  Screen frame;
  frame.cells.fill(cell);
  frame.palette = machine::kDefaultPalette;
  frame.cursor_visible = false;
  return frame;
}

// The bytes with every escape sequence taken out.
std::string Printed(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') {
      out += bytes[i];
      continue;
    }
    ++i;  // '['
    while (i + 1 < bytes.size() && !(bytes[i + 1] >= 0x40 && bytes[i + 1] <= 0x7E)) ++i;
    ++i;
  }
  return out;
}

TEST(Colors, AttributeThroughThePaletteToRgb) {
  auto palette = machine::kDefaultPalette;
  palette[6] = 9;
  const CellLook yellow_on_blue = host::LookOf(0x6E, palette, false);
  EXPECT_EQ(yellow_on_blue.fore, (Rgb{255, 255, 85}));
  EXPECT_EQ(yellow_on_blue.back, (Rgb{0, 0, 255}));
  EXPECT_FALSE(yellow_on_blue.terminal_default);
  // Bit 7: a bright background while blinking is off, blinking text while on.
  EXPECT_EQ(host::LookOf(0x9E, palette, false).back, (Rgb{0x55, 0x55, 0xFF}));
  EXPECT_FALSE(host::LookOf(0x9E, palette, false).blinking);
  EXPECT_EQ(host::LookOf(0x9E, palette, true).back, (Rgb{0, 0, 0xAA}));
  EXPECT_TRUE(host::LookOf(0x9E, palette, true).blinking);
  EXPECT_TRUE(host::LookOf(0x07, palette, true).terminal_default);
  EXPECT_EQ(host::SgrFor(host::LookOf(0x07, palette, false), ColorMode::TrueColor), "\x1b[0m");
  EXPECT_EQ(host::SgrFor(yellow_on_blue, ColorMode::TrueColor),
            "\x1b[0;38;2;255;255;85;48;2;0;0;255m");
  EXPECT_EQ(host::SgrFor(yellow_on_blue, ColorMode::Palette256), "\x1b[0;38;5;227;48;5;21m");
  EXPECT_EQ(host::SgrFor(yellow_on_blue, ColorMode::Ansi16), "\x1b[0;93;44m");
  EXPECT_EQ(host::SgrFor(host::LookOf(0x9E, palette, true), ColorMode::Ansi16), "\x1b[0;93;44;5m");
}

TEST(Colors, ModeFromTheEnvironment) {
  EXPECT_EQ(host::ColorModeFromEnvironment("truecolor", "xterm"), ColorMode::TrueColor);
  EXPECT_EQ(host::ColorModeFromEnvironment("24bit", nullptr), ColorMode::TrueColor);
  EXPECT_EQ(host::ColorModeFromEnvironment(nullptr, "xterm-256color"), ColorMode::Palette256);
  EXPECT_EQ(host::ColorModeFromEnvironment("", "screen-256color"), ColorMode::Palette256);
  EXPECT_EQ(host::ColorModeFromEnvironment(nullptr, "xterm"), ColorMode::Ansi16);
  EXPECT_EQ(host::ColorModeFromEnvironment(nullptr, "linux"), ColorMode::Ansi16);
}

TEST(Renderer, EveryByteIsDrawnAsItsGlyphNeverAsAControl) {
  Screen frame = BlankFrame();
  for (int i = 0; i < 256; ++i) frame.cells[std::size_t(i)] = Word(0x1F00 | i);
  Renderer renderer(ColorMode::TrueColor);
  const std::string bytes = renderer.Draw(frame);
  const std::string printed = Printed(bytes);
  for (const char c : printed)
    EXPECT_GE(Byte(c), 0x20) << "control byte " << int(Byte(c)) << " reached the terminal";
  EXPECT_NE(printed.find("\xe2\x96\xba"), std::string::npos);  // 10h as ►
  EXPECT_NE(printed.find("\xc2\xbb"), std::string::npos);      // AFh as »
  EXPECT_NE(printed.find("\xe2\x94\x82"), std::string::npos);  // B3h as │
  EXPECT_NE(printed.find("\xe2\x89\xa1"), std::string::npos);  // F0h as ≡
  EXPECT_EQ(printed.substr(0, 4), " \xe2\x98\xba");            // 00h as a space, 01h as ☺
}

TEST(Renderer, DrawsOnlyWhatChanged) {
  Renderer renderer(ColorMode::TrueColor);
  Screen frame = BlankFrame(0x6720);
  frame.palette[6] = 9;
  const std::string whole = renderer.Draw(frame);
  EXPECT_GT(whole.size(), 2000u);
  EXPECT_EQ(renderer.Draw(frame), "");
  // One sweep step with the running frequency shown: "992" becomes "1000".
  const std::string before = "992     ";
  const std::string after = "1000    ";
  for (std::size_t i = 0; i < before.size(); ++i)
    frame.cells[4 * 80 + i] = Word(0x6700 | Byte(before[i]));
  renderer.Draw(frame);
  for (std::size_t i = 0; i < after.size(); ++i)
    frame.cells[4 * 80 + i] = Word(0x6700 | Byte(after[i]));
  const std::string step = renderer.Draw(frame);
  EXPECT_LE(step.size(), 40u) << step;
  EXPECT_EQ(Printed(step), "1000");
  // A palette change redraws the cells it shows in.
  frame.palette[6] = 20;
  EXPECT_GT(renderer.Draw(frame).size(), 2000u);
}

TEST(Renderer, CursorWhereTheBiosHasIt) {
  Renderer renderer(ColorMode::TrueColor);
  Screen frame = BlankFrame();
  frame.cursor_visible = true;
  frame.cursor_col = 6;
  frame.cursor_row = 7;
  const std::string bytes = renderer.Draw(frame);
  EXPECT_EQ(bytes.substr(bytes.size() - 12), "\x1b[7;6H\x1b[?25h");
  frame.cursor_visible = false;
  EXPECT_EQ(renderer.Draw(frame), "\x1b[?25l");
}

TEST(Renderer, ATooSmallTerminalShowsWhatFitsAndANotice) {
  Renderer renderer(ColorMode::Ansi16);
  renderer.Resize(60, 20);
  Screen frame = BlankFrame(0x1F41);
  const std::string printed = Printed(renderer.Draw(frame));
  EXPECT_NE(printed.find(Renderer::kTooSmallNotice), std::string::npos);
  EXPECT_EQ(std::count(printed.begin(), printed.end(), 'A'), 60 * 19);
}

TEST(TerminalRows, TheUsersRowOnThePcsScreen) {
  const std::tuple<int, int, int> cases[] = {
      {1, 25, 1},   {24, 25, 24}, {25, 25, 25}, {25, 40, 24},
      {39, 40, 24}, {40, 40, 25}, {12, 40, 12},
  };
  for (const auto& [row, rows, expected] : cases) {
    EXPECT_EQ(host::VirtualRowOf(row, rows), expected) << row << " of " << rows;
  }
}

}  // namespace
