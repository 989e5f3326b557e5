// The window host in a real X window: an X server of the test's own (Xvfb),
// keys typed into the window by xdotool as a user's keyboard would, and the
// screenshot the host key saved held against the picture the headless host
// draws of the same screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/core/exit_codes.h"
#include "platform/host/headless/headless_host.h"
#include "platform/host/headless/key_script.h"
#include "platform/host/options/command_line.h"
#include "platform/host/options/user_screen.h"
#include "platform/host/text_mode/text_mode_picture.h"
#include "platform/platform.h"
#include "tests/png_decode.h"
#include "tests/run_tonalux.h"
#include "tests/x_server.h"

namespace {

using testing_cli::Slurp;
using testing_cli::TempFolder;
using testing_x::Child;
using testing_x::EnvironmentFor;
using testing_x::OnPath;
using testing_x::XServer;

// Waits for X and for the window end within this, or the test fails.
constexpr const char* kPatience = "30";

int RunTool(std::vector<std::string> args, const std::string& display, const TempFolder& folder) {
  Child child(std::move(args), EnvironmentFor(display), folder.Path());
  if (!child.Started()) return -1;
  return child.Wait();
}

TEST(WindowInX, TheScreenshotKeySavesThePictureTheWindowShows) {
  if (!OnPath("Xvfb") || !OnPath("xdotool")) {
    GTEST_SKIP() << "Xvfb or xdotool is not installed (Debian: xvfb, xdotool): no real window";
  }
  const TempFolder folder;
  const XServer x(folder.Path());
  ASSERT_FALSE(x.Display().empty()) << Slurp(folder.File(".err"));
  const std::string user_screen =
      folder.Write("screen.txt", "C:\\>dir /w\nREADME.TXT  TONALUX.EXE\nC:\\>tonalux\n");

  Child tonalux({TONALUX_BINARY, "--host", "window", "--audio", "none", "--ear", "left",
                 "--user-screen", user_screen},
                EnvironmentFor(x.Display()), folder.Path());
  ASSERT_TRUE(tonalux.Started());
  // The window's title names the ear under test, and says when the program
  // has ended and the window waits for a key, which ear was tested and the
  // key for the other: ESC at the menu gets there, typed while the opening wipes.
  const auto xdotool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"timeout", kPatience, "xdotool"});
    const int code = RunTool(args, x.Display(), folder);
    std::string line;
    for (const std::string& arg : args) line += " " + arg;
    EXPECT_EQ(code, 0) << line << "\n" << Slurp(folder.File(".err"));
  };
  xdotool({"search", "--sync", "--name", "^tonalux: left ear$", "windowfocus", "--sync", "%1"});
  xdotool({"key", "Escape"});
  xdotool({"search", "--sync", "--name", "^tonalux: left ear tested; R tests the right ear,",
           "windowfocus", "--sync", "%1"});
  xdotool({"key", "ctrl+F5", "Return"});
  EXPECT_EQ(tonalux.Wait(), 0) << Slurp(folder.File(".err"));

  std::vector<std::string> shots;
  for (const std::string& name : folder.Names()) {
    if (name.starts_with("tonalux-")) shots.push_back(name);
  }
  ASSERT_EQ(shots.size(), 1u) << Slurp(folder.File(".err"));
  EXPECT_NE(Slurp(folder.File(".err")).find("screenshot saved as " + shots[0]), std::string::npos)
      << Slurp(folder.File(".err"));
  const auto decoded = testing_png::DecodePng(Slurp(folder.File(shots[0])));
  ASSERT_TRUE(decoded);

  // The same user screen on the headless host, ESC at the menu.
  host::HeadlessConfig config;
  config.boot.user_screen = std::get<std::vector<std::string>>(host::ReadUserScreen(user_screen));
  config.boot.cursor_row = 4;
  config.keys = std::get<std::vector<host::ScriptedKey>>(host::ParseKeyScript("esc@3000"));
  const host::Screen farewell = host::RunHeadless(config, ProgramMain).final_screen;
  EXPECT_EQ(farewell.RowText(1).substr(0, 10), "C:\\>dir /w");
  // Whichever half of its blink the cursor was in.
  EXPECT_TRUE(decoded->rgba == host::DrawTextMode(farewell, {true, true}).rgba ||
              decoded->rgba == host::DrawTextMode(farewell, {true, false}).rgba);
}

// The window gone under a run: the X server going away mid-run (a desktop
// session that ends), or another client destroying the window (a window
// manager's kill, `xdotool windowclose`), whose X error is not the end of the
// process, as Xlib's default would have it. Either ends the run as the close
// button does, its outputs put in place.
TEST(WindowInX, TheWindowOrItsDisplayGoneEndsTheRunAsAClosedWindow) {
  if (!OnPath("Xvfb") || !OnPath("xdotool")) {
    GTEST_SKIP() << "Xvfb or xdotool is not installed (Debian: xvfb, xdotool): no real window";
  }
  struct Case {
    const char* name;
    bool server_stopped;  // else the window destroyed
    const char* says;     // on standard error; nothing for a closed window
  };
  const Case cases[] = {
      {"the display gone", true, "tonalux: the window's display has gone\n"},
      {"the window destroyed", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    XServer x(folder.Path());
    ASSERT_FALSE(x.Display().empty()) << Slurp(folder.File(".err"));
    Child tonalux({TONALUX_BINARY, "--host", "window", "--audio", "none", "--tones", "tones.csv",
                   "--wav", "run.wav", "--result", "results.jsonl"},
                  EnvironmentFor(x.Display()), folder.Path());
    ASSERT_TRUE(tonalux.Started());
    std::vector<std::string> find = {
        "timeout", kPatience, "xdotool", "search", "--sync", "--name", "^tonalux: both ears$"};
    if (!c.server_stopped) find.push_back("windowclose");
    EXPECT_EQ(RunTool(find, x.Display(), folder), 0);
    if (c.server_stopped) x.Stop();
    EXPECT_EQ(tonalux.Wait(), host::kExitWindowClosed) << Slurp(folder.File(".err"));
    // Only tonalux's lines: the X server writes there too.
    const std::string err = Slurp(folder.File(".err"));
    const std::size_t own = err.find("tonalux:");
    EXPECT_EQ(own == std::string::npos ? "" : err.substr(own), c.says) << err;
    EXPECT_EQ(err.find("X Error"), std::string::npos) << err;
    EXPECT_TRUE(Slurp(folder.File("tones.csv")).starts_with("at_ms,"))
        << Slurp(folder.File("tones.csv"));
    EXPECT_TRUE(Slurp(folder.File("run.wav")).starts_with("RIFF")) << folder.Names().size();
    EXPECT_NE(Slurp(folder.File("results.jsonl")).find("\"outcome\":\"host_ended\""),
              std::string::npos)
        << Slurp(folder.File("results.jsonl"));
  }
}

// The check-up's window gone between its steps: destroyed by another client,
// or its display gone. The check-up ends as a closed window ends it, its
// line kept whole, what was done in it; its tones on SDL's dummy driver.
TEST(WindowInX, TheCheckUpsWindowOrDisplayGoneKeepsItsRecordWhole) {
  if (!OnPath("Xvfb") || !OnPath("xdotool")) {
    GTEST_SKIP() << "Xvfb or xdotool is not installed (Debian: xvfb, xdotool): no real window";
  }
  struct Case {
    const char* name;
    bool server_stopped;  // else the window destroyed
    const char* says;
  };
  const Case cases[] = {
      {"the display gone", true, "tonalux: the window's display has gone\n"},
      {"the window destroyed", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    XServer x(folder.Path());
    ASSERT_FALSE(x.Display().empty()) << Slurp(folder.File(".err"));
    std::vector<std::string> env;
    for (const std::string& entry : EnvironmentFor(x.Display())) {
      if (!entry.starts_with("SDL_AUDIODRIVER=")) env.push_back(entry);
    }
    env.push_back("SDL_AUDIODRIVER=dummy");
    Child tonalux({TONALUX_BINARY, "--window", "--check-up", "--check-up-seed", "5eed", "--result",
                   "results.jsonl"},
                  env, folder.Path());
    ASSERT_TRUE(tonalux.Started());
    EXPECT_EQ(RunTool({"timeout", kPatience, "xdotool", "search", "--sync", "--name",
                       "^tonalux: check-up$", "windowfocus", "--sync", "%1"},
                      x.Display(), folder),
              0);
    // Space begins step 1.
    EXPECT_EQ(RunTool({"timeout", kPatience, "xdotool", "key", "space"}, x.Display(), folder), 0);
    if (c.server_stopped) {
      x.Stop();
    } else {
      EXPECT_EQ(RunTool({"timeout", kPatience, "xdotool", "search", "--name", "^tonalux: check-up$",
                         "windowclose", "%1"},
                        x.Display(), folder),
                0);
    }
    EXPECT_EQ(tonalux.Wait(), host::kExitWindowClosed) << Slurp(folder.File(".err"));
    const std::string err = Slurp(folder.File(".err"));
    const std::size_t own = err.find("tonalux:");
    EXPECT_EQ(own == std::string::npos ? "" : err.substr(own), c.says) << err;
    const std::string records = Slurp(folder.File("results.jsonl"));
    EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), 1) << records;
    EXPECT_TRUE(
        records.starts_with("{\"kind\":\"check_up\",\"outcome\":\"check_up\","
                            "\"id\":\"0000000000005eed\""))
        << records;
    EXPECT_NE(records.find("\"complete\":false"), std::string::npos) << records;
    EXPECT_NE(records.find("\"host\":\"window\""), std::string::npos) << records;
    EXPECT_TRUE(records.ends_with("}\n")) << records;
  }
}

}  // namespace
