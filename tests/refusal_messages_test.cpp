// Refusals as a user meets them: one line that fits an 80-column terminal,
// with nothing raw in it, the right exit code, and no file left behind.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/host/core/exit_codes.h"
#include "tests/pty_terminal.h"
#include "tests/run_tonalux.h"

namespace {

using testing_cli::Outcome;
using testing_cli::RunTonalux;
using testing_cli::Streams;
using testing_cli::TempFolder;

constexpr int kUsage = host::kExitUsage;
constexpr int kWriteFailed = host::kExitWriteFailed;

// Characters, not bytes: a UTF-8 continuation byte adds no column.
std::size_t Columns(const std::string& line) {
  return std::size_t(std::count_if(line.begin(), line.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

bool HasControlBytes(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || byte == 0x9B;
  });
}

std::set<std::string> Names(const TempFolder& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(RefusalMessages, EachBadInputIsOneShortSafeLineAndLeavesNoFile) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string stdout_path = {};  // empty: a file of the test's
  };
  const std::string digits(60, '9');
  const Case cases[] = {
      {{"--headless", "--report", "same.out", "--tones", "same.out"}, kUsage},
      {{"--headless", "--user-screen", "f", "--report", "f"}, kUsage},
      {{"--headless", "--report", "link", "--tones", "hard"}, kUsage},
      {{"--headless", "--report", "-", "--tones", "-"}, kUsage},
      {{"--headless", "--wav", "-"}, kUsage},
      {{"--headless", "--tones", "-"}, kUsage},
      {{"--headless", "--tones", "/dev/full"}, kWriteFailed},
      {{"--headless", "--keys", "esc@2000", "--wav", "/dev/full"}, kWriteFailed},
      {{"--headless", "--keys", "esc@2000"}, kWriteFailed, "/dev/full"},
      {{"--headless", "--snapshot", "10000000000000"}, kUsage},
      {{"--headless", "--max-ms", "9223372036855"}, kUsage},
      {{"--headless", "--max-ms", digits}, kUsage},
      {{"--headless", "--cursor", "4294967297,1"}, kUsage},
      {{"--headless", "--cursor", digits + "," + digits}, kUsage},
      {{"--headless", "--keys", "x@99999999999999999999"}, kUsage},
      {{"--headless", "--keys", "x@" + digits}, kUsage},
      {{"--headless", "--keys", "x" + digits + "@5"}, kUsage},
      {{"--headless", "--keys", "\x1b[2J\x1b[2J\x1b[2J\x1b[2J\x1b[2J\x1b[2J@5"}, kUsage},
      {{"--keys", "esc@2000"}, kUsage},
      {{"--audio", "none"}, kUsage},  // standard input is no terminal
      {{"--headless", "--audio", "none"}, kUsage},
      {{"--headless", "--user-screen", "/dev/zero"}, kUsage},
      {{"--headless", "--user-screen", "overlong"}, kUsage},
      {{"--headless", "--user-screen", "surrogate"}, kUsage},
      {{"--headless", "--user-screen", "beyond"}, kUsage},
      {{"--headless", "--user-screen", "\x1b]0;pwned\a"}, kUsage},
      {{"--headless", "--volume", "101"}, kUsage},
      {{"--headless", "--volume", "-1"}, kUsage},
      {{"--headless", "--volume", "5.5"}, kUsage},
      {{"--headless", "--volume", digits}, kUsage},
      {{"--headless", "--tone", "\x1b]0;" + digits + "\a"}, kUsage},
      {{"--screenshot", "s.png"}, kUsage},
      {{"--headless", "--screenshot", "s.png", "--report", "s.png"}, kUsage},
      {{"--headless", "--snapshot", "5", "--screenshot", "s.png", "--tones", "s-5.png"}, kUsage},
      {{"--headless", "--screenshot", "missing/s.png"}, kUsage},
      {{"--headless", "--screenshot", "-"}, kUsage},  // where the final screen goes
      {{"--headless", "--snapshot", "5", "--screenshot", "-", "--report", "r"}, kUsage},
      {{"--headless", "--keys", "esc@2000", "--screenshot", "/dev/full"}, kWriteFailed},
      {{"--headless", "--keys", "esc@2000", "--wav", ""}, kUsage},
      {{"--headless", "--keys", "esc@2000", "--report", ""}, kUsage},
      {{"--headless", "--keys", "esc@2000", "--screenshot", ""}, kUsage},
      {{"--headless", "--keys", "esc@2000", "--result", ""}, kUsage},
      {{"--headless", "--wav-format", "f32"}, kUsage},  // no WAV for it to shape
      // Refused before the run: no file can be made there, whatever access() tells root.
      {{"--headless", "--keys", "esc@2000", "--result", "/proc/x.jsonl"}, kUsage},
      {{"--headless", "--keys", "esc@2000", "--result", "missing/r.jsonl"}, kUsage},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    TempFolder folder;
    folder.Write("f", "hello\n");
    folder.Write("overlong", "ab\xc0\xaf\n");
    folder.Write("surrogate", "ab\xed\xa0\x80\n");
    folder.Write("beyond", "ab\xf4\x90\x80\x80\n");
    ASSERT_EQ(symlink("f", folder.File("link").c_str()), 0);
    ASSERT_EQ(link(folder.File("f").c_str(), folder.File("hard").c_str()), 0);
    const std::set<std::string> before = Names(folder);
    Streams streams;
    if (!c.stdout_path.empty()) streams.stdout_path = c.stdout_path;
    const Outcome o = RunTonalux(c.args, folder, streams);
    EXPECT_EQ(o.exit_code, c.exit_code) << o.err;
    ASSERT_FALSE(o.err.empty());
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(o.err.back(), '\n');
    const std::string line = o.err.substr(0, o.err.size() - 1);
    EXPECT_EQ(line.rfind("tonalux: ", 0), 0u) << line;
    EXPECT_LE(Columns(line), 80u) << line;
    EXPECT_FALSE(HasControlBytes(line)) << line;
    // A refused run never starts; one whose output failed has run.
    if (c.exit_code == kUsage) {
      EXPECT_TRUE(o.out.empty()) << o.out;
    }
    std::set<std::string> after = Names(folder);
    after.erase(".stdout");
    after.erase(".stderr");
    EXPECT_EQ(after, before);
    EXPECT_EQ(testing_cli::Slurp(folder.File("f")), "hello\n");
  }
}

// A file in a folder that is not there: the folder named whole, however
// long, with what to do, before anything runs; through a link too.
TEST(RefusalMessages, AMissingFolderIsNamedWholeAndToBeMade) {
  TempFolder folder;
  const std::string deep = folder.File("Documents/hearing/" + std::string(60, 'd'));
  const std::string longest = std::string(NAME_MAX - 4, 'r') + "tail";
  std::filesystem::create_directory(folder.File(longest));
  ASSERT_EQ(symlink((deep + "/t.csv").c_str(), folder.File("link.csv").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string make = ": make it first\n";
  const Case cases[] = {
      {{"--result", deep + "/results.jsonl"}, "no folder '" + deep + "' for --result" + make},
      {{"--tones", deep + "/t.csv"}, "no folder '" + deep + "' for --tones" + make},
      {{"--wav", deep + "/r.wav"}, "no folder '" + deep + "' for --wav" + make},
      {{"--report", deep + "/r.json"}, "no folder '" + deep + "' for --report" + make},
      {{"--screenshot", deep + "/s.png"}, "no folder '" + deep + "' for --screenshot" + make},
      {{"--tones", "link.csv"}, "no folder '" + deep + "' for --tones" + make},
      {{"--tones", "no/such/t.csv"}, "no folder 'no/such' for --tones" + make},
      // A folder as long as a name may be, then one that is not there.
      {{"--report", longest + "/missing/r.json"},
       "no folder '" + longest + "/missing' for --report" + make},
      {{"--report", "missing/" + longest}, "no folder 'missing' for --report" + make},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--headless", "--keys", "esc@2000"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = RunTonalux(args, folder);
    EXPECT_EQ(o.exit_code, kUsage) << c.args.back();
    EXPECT_EQ(o.err, "tonalux: " + c.err);
    EXPECT_TRUE(o.out.empty()) << c.args.back();
  }
  EXPECT_FALSE(std::filesystem::exists(folder.File("Documents")));
  EXPECT_FALSE(std::filesystem::exists(folder.File(longest + "/missing")));
}

// A history's problem line names its file by the end, where the folder and
// the file's name are: what tells one file from another.
TEST(RefusalMessages, AHistoryLineKeepsTheFilesNameInSight) {
  TempFolder folder;
  const struct {
    std::string file, says;
  } cases[] = {
      {"home/someone/.local/state/tonalux/results.jsonl", "/tonalux/results.jsonl':1: "},
      {"a-folder-of-a-long-name-" + std::string(40, 'f') + "/phone.jsonl", "/phone.jsonl':1: "},
  };
  for (const auto& c : cases) {
    std::filesystem::create_directories(std::filesystem::path(folder.File(c.file)).parent_path());
    folder.Write(c.file, "damaged\n");
    const Outcome o = RunTonalux({"--history", folder.File(c.file)}, folder);
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
  }
}

// Where no display can be, no library's complaint comes before the program's own.
TEST(RefusalMessages, AWindowWithNoDisplayAtAllIsOneLine) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"}) {
    unsetenv(name);
  }
  TempFolder folder;
  const Outcome o = RunTonalux({"--host", "window", "--audio", "none"}, folder);
  EXPECT_EQ(o.exit_code, kUsage);
  EXPECT_EQ(o.err, "tonalux: cannot open a window: no display; try --host terminal\n");
}

TEST(RefusalMessages, AHostEndIsOneLineWithItsTimeInWholeMilliseconds) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"--keys", "3@5000000", "--max-ms", "604800000"}, "(at 5000000 ms)"},
      {{"--keys", "3@604799999", "--max-ms", "604800000"}, "(at 604799999 ms)"},
      {{"--keys", "1@2000", "--max-ms", "604800000"}, "--max-ms 604800000"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    std::vector<std::string> args = {"--headless", "--report", "r.json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = RunTonalux(args, folder);
    EXPECT_EQ(o.exit_code, 3) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_LE(Columns(o.err.substr(0, o.err.find('\n'))), 80u) << o.err;
  }
}

// A message on a terminal, where a program that colours its messages would,
// is plain text, whether or not NO_COLOR asks for it: there is no colour to
// turn off, and none is ever added.
TEST(RefusalMessages, AreNeverColouredOnATerminalWithOrWithoutNoColor) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string says;
  };
  const Case cases[] = {
      {{"--volume", "101"}, kUsage, "tonalux: --volume wants"},
      {{"--bogus"}, kUsage, "tonalux: "},
      {{"--keys", "esc@2000"}, kUsage, "--keys is for the headless host"},
      {{"--headless", "--keys", "esc@2000", "--wav", "/dev/full"}, kWriteFailed, "tonalux: "},
      {{"--headless", "--keys", "3@2000", "--report", "/dev/null"}, 3, "tonalux: "},
      {{"--audio", "sdl"}, 4, "tonalux: "},  // no usable sound card, on the terminal host
      {{"--help"}, 0, "Exit codes:"},
  };
  for (const char* no_color : {"NO_COLOR=", "NO_COLOR=1"}) {
    for (const Case& c : cases) {
      std::string joined = no_color;
      for (const std::string& a : c.args) joined += " " + a;
      SCOPED_TRACE(joined);
      testing_pty::PtyTerminal t(80, 25);
      t.Start(c.args, {no_color, "CLICOLOR_FORCE=1", "FORCE_COLOR=1", "SDL_AUDIODRIVER=none"});
      const std::optional<int> status = t.WaitExit();
      ASSERT_TRUE(status && WIFEXITED(*status)) << t.Output();
      EXPECT_EQ(WEXITSTATUS(*status), c.exit_code) << t.Output();
      EXPECT_NE(t.Output().find(c.says), std::string::npos) << t.Output();
      EXPECT_EQ(t.Output().find('\x1b'), std::string::npos) << t.Output();
      EXPECT_EQ(t.Output().find("\xc2\x9b"), std::string::npos) << t.Output();
    }
  }
}

}  // namespace
