// Pictures of whole screens: the headless host's --screenshot files, read
// back with libspng, and known screens by the hash of their pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/headless/screenshot_names.h"
#include "platform/host/text_mode/text_mode_picture.h"
#include "tests/headless_fixture.h"
#include "tests/png_decode.h"
#include "tests/run_tonalux.h"

namespace {

using namespace std::chrono_literals;
using host::BlinkPhase;
using host::DrawTextMode;
using host::Screen;
using testing_cli::TempFolder;
using testing_pc::RunEnd;

// The rising sweep stopped at 2400 Hz, its verdict, any key to leave.
constexpr std::string_view kSweepKeys = "1@3000 x@9000 x@12000 x@15000";

using testing_png::DecodePng;

// FNV-1a: a hash that is the same on every machine and library.
std::uint64_t PixelHash(const host::Picture& picture) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const std::uint8_t byte : picture.rgba) hash = (hash ^ byte) * 0x100000001b3u;
  return hash;
}

TEST(Screenshot, FileNamesFollowTheSnapshots) {
  struct Case {
    std::string path;
    std::vector<std::chrono::milliseconds> snapshots;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"s.png", {}, {"s.png"}},
      {"s.png", {10000ms, 2500ms, 2500ms}, {"s-2500.png", "s-10000.png", "s.png"}},
      {"out/menu", {0ms}, {"out/menu-0.png", "out/menu"}},
      {".png", {5ms}, {".png-5.png", ".png"}},  // no name before the suffix: none taken away
      {"a.PNG", {5ms}, {"a.PNG-5.png", "a.PNG"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (const host::ScreenshotFile& file : host::ScreenshotNames(c.path, c.snapshots)) {
      names.push_back(file.path);
    }
    EXPECT_EQ(names, c.names) << c.path;
  }
}

TEST(Screenshot, HeadlessRunWritesTheRenderersPictures) {
  TempFolder folder;
  const testing_cli::Outcome outcome = testing_cli::RunTonalux(
      {"--headless", "--keys", std::string(kSweepKeys), "--snapshot", "2500", "--snapshot", "10000",
       "--snapshot", "2500", "--screenshot", "s.png"},
      folder);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"s-10000.png", "s-2500.png", "s.png"}));

  host::HeadlessConfig config = testing_pc::WithKeys(kSweepKeys);
  config.snapshots = {2500 * host::kNanosPerMs, 10000 * host::kNanosPerMs};
  const host::HeadlessResult run = testing_pc::RunOnPc(ProgramMain, config, RunEnd::Exited);
  ASSERT_EQ(run.snapshots.size(), 2u);
  const std::pair<std::string, const Screen*> expected[] = {
      {"s-2500.png", &run.snapshots[0]},
      {"s-10000.png", &run.snapshots[1]},
      {"s.png", &run.final_screen},
  };
  for (const auto& [name, screen] : expected) {
    const auto decoded = DecodePng(testing_cli::Slurp(folder.File(name)));
    ASSERT_TRUE(decoded) << name << " is no valid PNG";
    EXPECT_EQ(decoded->width, std::uint32_t(host::kPictureWidth)) << name;
    EXPECT_EQ(decoded->height, std::uint32_t(host::kPictureHeight)) << name;
    // Blink phase fixed: blinking characters and the cursor shown.
    EXPECT_TRUE(decoded->rgba == DrawTextMode(*screen, BlinkPhase{}).rgba) << name;
  }
}

TEST(Screenshot, ThePictureOfTheEndCanGoToStandardOutput) {
  TempFolder folder;
  const testing_cli::Outcome outcome = testing_cli::RunTonalux(
      {"--headless", "--keys", std::string(kSweepKeys), "--screenshot", "-", "--report", "r"},
      folder);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  const host::HeadlessResult run =
      testing_pc::RunOnPc(ProgramMain, testing_pc::WithKeys(kSweepKeys), RunEnd::Exited);
  const auto decoded = DecodePng(outcome.out);
  ASSERT_TRUE(decoded) << "standard output holds no valid PNG";
  EXPECT_TRUE(decoded->rgba == DrawTextMode(run.final_screen, BlinkPhase{}).rgba);
}

// The README's pictures are what the script makes of this build: a change of
// the renderer or the program shows in them, or this fails.
TEST(Screenshot, TheReadmesPicturesAreUpToDate) {
  TempFolder folder;
  const std::string command = std::string("bash '") + TONALUX_SOURCE_DIR +
                              "/scripts/pictures.sh' '" + TONALUX_BINARY + "' '" + folder.Path() +
                              "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const char* name : {"menu.png", "sweep-verdict.png", "farewell.png"}) {
    const auto made = DecodePng(testing_cli::Slurp(folder.File(name)));
    const auto kept =
        DecodePng(testing_cli::Slurp(std::string(TONALUX_SOURCE_DIR) + "/doc/pictures/" + name));
    ASSERT_TRUE(made) << name;
    ASSERT_TRUE(kept) << "doc/pictures/" << name << " is missing or no PNG";
    EXPECT_TRUE(made->rgba == kept->rgba)
        << "doc/pictures/" << name << " is out of date: run scripts/pictures.sh";
  }
}

// Every character in every attribute, with the palette and blink as given.
Screen EveryCharacter(bool blink, machine::AdapterKind adapter = machine::AdapterKind::Color) {
  Screen screen;
  screen.adapter = adapter;
  screen.palette = machine::kDefaultPalette;
  screen.palette[6] = 9;
  screen.blink = blink;
  for (std::size_t cell = 0; cell < screen.cells.size(); ++cell) {
    screen.cells[cell] = Word((cell % 256) | ((cell * 7 / 5) % 256) << 8);
  }
  screen.cursor_col = 40;
  screen.cursor_row = 12;
  return screen;
}

TEST(Screenshot, KnownScreensKeepTheirPixels) {
  host::HeadlessConfig config = testing_pc::WithKeys(kSweepKeys);
  config.snapshots = {2500 * host::kNanosPerMs, 10000 * host::kNanosPerMs};
  const host::HeadlessResult run = testing_pc::RunOnPc(ProgramMain, config, RunEnd::Exited);
  host::HeadlessConfig mono = testing_pc::WithKeys(kSweepKeys);
  mono.boot.adapter = machine::AdapterKind::Monochrome;
  mono.snapshots = {10000 * host::kNanosPerMs};
  const host::HeadlessResult mono_run = testing_pc::RunOnPc(ProgramMain, mono, RunEnd::Exited);
  ASSERT_EQ(run.snapshots.size(), 2u);
  ASSERT_EQ(mono_run.snapshots.size(), 1u);
  struct Case {
    const char* what;
    Screen screen;
    BlinkPhase phase;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {"the banner and menu", run.snapshots[0], {}, 5663187591549672021u},
      {"a sweep's verdict", run.snapshots[1], {}, 12009973672544308426u},
      {"the farewell over the user's screen", run.final_screen, {}, 18199477455124918895u},
      {"the verdict on a monochrome adapter", mono_run.snapshots[0], {}, 6382048171334896582u},
      {"every character, bright backgrounds", EveryCharacter(false), {}, 13313049431836106487u},
      {"every character, blinking, hidden half",
       EveryCharacter(true),
       {false, false},
       16731010003394101296u},
      {"every character, monochrome, bright backgrounds",
       EveryCharacter(false, machine::AdapterKind::Monochrome),
       {},
       2026402477167735112u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PixelHash(DrawTextMode(c.screen, c.phase)), c.hash) << c.what;
  }
}

}  // namespace
