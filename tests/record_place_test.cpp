// Where a run keeps its record unasked: the state folder, for the terminal and
// the window; --no-result and a headless run keep none there.
#include "platform/host/outputs/record_place.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tests/pty_terminal.h"
#include "tests/run_tonalux.h"

namespace {

using nlohmann::json;
using testing_cli::RunTonalux;
using testing_cli::Slurp;
using testing_cli::TempFolder;
using testing_pty::PtyTerminal;

TEST(RecordPlace, FromTheEnvironment) {
  struct Case {
    const char* xdg_state_home;
    const char* home;
    std::string path;  // empty: none
  };
  const Case cases[] = {
      {"/s", "/h", "/s/tonalux/results.jsonl"},
      {"/s/", "/h", "/s/tonalux/results.jsonl"},
      {nullptr, "/h", "/h/.local/state/tonalux/results.jsonl"},
      {"", "/h/", "/h/.local/state/tonalux/results.jsonl"},
      // A relative XDG_STATE_HOME is to be ignored, as the base directory rules say.
      {"state", "/h", "/h/.local/state/tonalux/results.jsonl"},
      {nullptr, nullptr, ""},
      {"", "", ""},
      {"state", "home", ""},
      {nullptr, "/", "/.local/state/tonalux/results.jsonl"},
  };
  for (const Case& c : cases) {
    const auto place = host::DefaultRecordFile(c.xdg_state_home, c.home);
    const std::string got =
        std::holds_alternative<std::string>(place) ? std::get<std::string>(place) : std::string();
    EXPECT_EQ(got, c.path) << (c.xdg_state_home ? c.xdg_state_home : "(unset)") << " "
                           << (c.home ? c.home : "(unset)");
  }
}

TEST(RecordPlace, ThePlacesTriedInOrder) {
  struct Case {
    const char* xdg_state_home;
    const char* home;
    std::vector<std::string> files;  // empty: none
  };
  const Case cases[] = {
      {"/s", "/h", {"/s/tonalux/results.jsonl", "/h/.local/state/tonalux/results.jsonl"}},
      {"/s", nullptr, {"/s/tonalux/results.jsonl"}},
      {"/s", "home", {"/s/tonalux/results.jsonl"}},
      {nullptr, "/h", {"/h/.local/state/tonalux/results.jsonl"}},
      {"state", "/h", {"/h/.local/state/tonalux/results.jsonl"}},
      {nullptr, nullptr, {}},
  };
  for (const Case& c : cases) {
    const auto files = host::RecordFiles(c.xdg_state_home, c.home);
    const std::vector<std::string> got = std::holds_alternative<std::vector<std::string>>(files)
                                             ? std::get<std::vector<std::string>>(files)
                                             : std::vector<std::string>{};
    EXPECT_EQ(got, c.files) << (c.xdg_state_home ? c.xdg_state_home : "(unset)") << " "
                            << (c.home ? c.home : "(unset)");
  }
}

int ExitCode(std::optional<int> status) {
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// A terminal run quit at the menu, in the environment given.
std::string QuitInTerminal(const std::vector<std::string>& args,
                           const std::vector<std::string>& env) {
  PtyTerminal t(80, 25);
  std::vector<std::string> all{"--audio", "none"};
  all.insert(all.end(), args.begin(), args.end());
  t.Start(all, env);
  EXPECT_TRUE(t.RunUntil([&] { return t.RowText(3).rfind("Type of test:", 0) == 0; }))
      << t.Output();
  t.Send("\x1b");
  EXPECT_EQ(ExitCode(t.WaitExit()), 0) << t.Output();
  return t.Output();
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(RecordPlace, TheTerminalKeepsItsRecordInTheStateFolder) {
  TempFolder folder;
  struct Case {
    std::vector<std::string> env;
    std::string file;  // under the folder
  };
  const Case cases[] = {
      {{"XDG_STATE_HOME=" + folder.File("state"), "HOME=" + folder.File("home")},
       "state/tonalux/results.jsonl"},
      // glibc's putenv without '=' takes the variable away.
      {{"XDG_STATE_HOME", "HOME=" + folder.File("home")},
       "home/.local/state/tonalux/results.jsonl"},
  };
  for (const Case& c : cases) {
    QuitInTerminal({}, c.env);
    QuitInTerminal({}, c.env);
    const std::string text = Slurp(folder.File(c.file));
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << c.file << ": " << text;
    const json line = json::parse(text.substr(0, text.find('\n')));
    EXPECT_EQ(line["outcome"], "quit");
    EXPECT_EQ(line["schema"], 2);
    EXPECT_EQ(line["host"], "terminal");
    EXPECT_EQ(line["audio"], "none");
    EXPECT_EQ(line["version"], TONALUX_VERSION_TEXT);
    // Made for this user alone, as a state folder is.
    EXPECT_EQ(ModeOf(std::filesystem::path(folder.File(c.file)).parent_path()), 0700u) << c.file;
  }
  EXPECT_EQ(ModeOf(folder.File("state")), 0700u);
  EXPECT_EQ(ModeOf(folder.File("home/.local")), 0700u);
}

TEST(RecordPlace, NoRecordWhereNoneIsWanted) {
  TempFolder folder;
  const std::string state = folder.File("state");
  const std::vector<std::string> env{"XDG_STATE_HOME=" + state};
  QuitInTerminal({"--no-result"}, env);
  EXPECT_FALSE(std::filesystem::exists(state));
  // --result names the one file there is.
  QuitInTerminal({"--result", folder.File("mine.jsonl")}, env);
  EXPECT_FALSE(std::filesystem::exists(state));
  EXPECT_EQ(json::parse(Slurp(folder.File("mine.jsonl")))["host"], "terminal");
}

// The process's XDG_STATE_HOME named a folder of the test's own while it
// lasts: the one every test of the process shares may already hold what
// another test's run made there.
class OwnStateHome {
 public:
  explicit OwnStateHome(const std::string& path) {
    if (const char* was = std::getenv("XDG_STATE_HOME")) was_ = was;
    setenv("XDG_STATE_HOME", path.c_str(), 1);
  }
  ~OwnStateHome() {
    if (was_) {
      setenv("XDG_STATE_HOME", was_->c_str(), 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
  }
  OwnStateHome(const OwnStateHome&) = delete;
  OwnStateHome& operator=(const OwnStateHome&) = delete;

 private:
  std::optional<std::string> was_;
};

TEST(RecordPlace, AHeadlessRunKeepsOneOnlyWhenAsked) {
  TempFolder folder;
  const TempFolder state;
  const OwnStateHome own(state.Path());
  const auto run = RunTonalux({"--headless", "--keys", "esc@2000"}, folder);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_FALSE(std::filesystem::exists(state.File("tonalux"))) << state.Path();
  const auto asked =
      RunTonalux({"--headless", "--keys", "esc@2000", "--result", "r.jsonl"}, folder);
  EXPECT_EQ(asked.exit_code, 0) << asked.err;
  const json line = json::parse(Slurp(folder.File("r.jsonl")));
  EXPECT_EQ(line["host"], "headless");
  EXPECT_EQ(line["audio"], "none");
  const auto with_wav = RunTonalux(
      {"--headless", "--keys", "esc@2000", "--result", "w.jsonl", "--wav", "w.wav"}, folder);
  EXPECT_EQ(with_wav.exit_code, 0) << with_wav.err;
  EXPECT_EQ(json::parse(Slurp(folder.File("w.jsonl")))["audio"], "file");
}

TEST(RecordPlace, WithNoUsableFolderTheRunGoesOnAndSaysSo) {
  TempFolder folder;
  const std::string file = folder.Write("file", "");
  std::filesystem::create_directories(folder.File("taken/tonalux/results.jsonl"));
  struct Case {
    std::vector<std::string> env;
    std::string says;
  };
  // HOME names no usable folder either, or the record would go there.
  const std::string no_home = "HOME=" + file;
  const Case cases[] = {
      {{"XDG_STATE_HOME", "HOME"}, "neither XDG_STATE_HOME nor HOME is set"},
      {{"XDG_STATE_HOME=" + file + "/state", no_home}, "file' is not a folder"},
      {{"XDG_STATE_HOME=" + file, no_home}, "file' is not a folder"},
      {{"XDG_STATE_HOME", "HOME=home"}, "HOME is not an absolute path: 'home'"},
      {{"XDG_STATE_HOME", no_home}, "file' is not a folder"},
      // The file there is not one this run may write.
      {{"XDG_STATE_HOME=" + folder.Path() + "/taken", no_home}, "cannot write '"},
  };
  for (const Case& c : cases) {
    const std::string out = QuitInTerminal({}, c.env);
    const std::size_t at = out.find("tonalux: no record kept: ");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string line = out.substr(at, out.find('\n', at) - at);
    EXPECT_NE(line.find(c.says), std::string::npos) << line;
    EXPECT_LE(line.find_last_not_of('\r') + 1, 80u) << line;
    // No option was given, so none is said to fail.
    EXPECT_EQ(out.find("write --result"), std::string::npos) << out;
  }
  EXPECT_EQ(Slurp(file), "");
}

// An XDG_STATE_HOME that cannot take the record falls back to
// ~/.local/state, saying nothing, and --history reads it there.
TEST(RecordPlace, AnUnusableStateHomeFallsBackToTheHomesState) {
  TempFolder folder;
  const std::string file = folder.Write("file", "");
  std::filesystem::create_directories(folder.File("taken/tonalux/results.jsonl"));
  const std::string fallback = "home/.local/state/tonalux/results.jsonl";
  const std::vector<std::string> state_homes = {
      file + "/state",        // under a file
      file,                   // a file
      "/proc/tonalux-state",  // no folder can be made there, even by root
      folder.File("taken"),   // its record file is a folder
  };
  for (const std::string& state : state_homes) {
    SCOPED_TRACE(state);
    std::filesystem::remove_all(folder.File("home"));
    const std::vector<std::string> env{"XDG_STATE_HOME=" + state, "HOME=" + folder.File("home")};
    const std::string out = QuitInTerminal({}, env);
    EXPECT_EQ(out.find("tonalux: "), std::string::npos) << out;
    const std::string text = Slurp(folder.File(fallback));
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(json::parse(text)["host"], "terminal");
    EXPECT_EQ(ModeOf(folder.File("home/.local/state/tonalux")), 0700u);
    // Where --history looks: the first of the places that holds a record.
    const std::string own_state = std::getenv("XDG_STATE_HOME");
    const char* own_home = std::getenv("HOME");
    const std::string home = own_home != nullptr ? own_home : "";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    setenv("HOME", folder.File("home").c_str(), 1);
    const auto place = host::DefaultRecordFile();
    setenv("XDG_STATE_HOME", own_state.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    ASSERT_TRUE(std::holds_alternative<std::string>(place));
    EXPECT_EQ(std::get<std::string>(place), folder.File(fallback));
  }
  EXPECT_EQ(Slurp(file), "");
}

TEST(RecordPlace, RefusedTogetherWithResult) {
  TempFolder folder;
  const auto run = RunTonalux({"--result", "r.jsonl", "--no-result"}, folder);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("--no-result"), std::string::npos) << run.err;
}

}  // namespace
