// The files a headless run writes: never two on one file, never half written,
// and a write that fails is a failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/host/core/exit_codes.h"
#include "tests/run_tonalux.h"

namespace {

using testing_cli::Outcome;
using testing_cli::RunTonalux;
using testing_cli::Slurp;
using testing_cli::Streams;
using testing_cli::TempFolder;

constexpr int kUsage = host::kExitUsage;
constexpr int kWriteFailed = host::kExitWriteFailed;

void ExpectOneLine(const Outcome& o, const std::string& args) {
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << args << ": " << o.err;
  EXPECT_EQ(o.err.rfind("tonalux: ", 0), 0u) << args << ": " << o.err;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string joined;
  for (const std::string& a : args) joined += a + " ";
  return joined;
}

TEST(OutputFiles, OneFileTwiceIsRefusedAndNothingIsTouched) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"--report", "same.out", "--tones", "same.out"}, "same file"},
      {{"--report", "same.out", "--wav", "./same.out"}, "same file"},
      {{"--tones", "same.out", "--wav", "link"}, "same file"},          // through a symlink
      {{"--report", "dangling", "--tones", "later.csv"}, "same file"},  // to a file not yet there
      {{"--report", "user.txt", "--tones", "t.csv"}, "overwrite"},      // the input, by name
      {{"--report", "hard.txt", "--tones", "t.csv"}, "overwrite"},      // ... and by a hard link
      {{"--tones", "user-link"}, "overwrite"},
      {{"--report", "-", "--tones", "-"}, "standard output"},
      {{"--report", "-", "--wav", "/dev/stdout"}, "standard output"},
      {{"--tones", "-"}, "standard output"},  // the final screen is printed there
      {{"--wav", "-"}, "standard output"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string user = folder.Write("user.txt", "my screen\n");
    ASSERT_EQ(symlink("same.out", folder.File("link").c_str()), 0);
    ASSERT_EQ(symlink("later.csv", folder.File("dangling").c_str()), 0);
    ASSERT_EQ(link(user.c_str(), folder.File("hard.txt").c_str()), 0);
    ASSERT_EQ(symlink("user.txt", folder.File("user-link").c_str()), 0);
    const auto before = folder.Names();
    std::vector<std::string> args = {"--headless", "--keys", "esc@2000", "--user-screen",
                                     "user.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = RunTonalux(args, folder);
    EXPECT_EQ(o.exit_code, kUsage) << Joined(args);
    ExpectOneLine(o, Joined(args));
    EXPECT_NE(o.err.find(c.says), std::string::npos) << Joined(args) << ": " << o.err;
    EXPECT_TRUE(o.out.empty()) << Joined(args);
    EXPECT_EQ(folder.Names(), before) << Joined(args);
    EXPECT_EQ(Slurp(user), "my screen\n") << Joined(args);
  }
}

TEST(OutputFiles, TheNullDeviceTakesAnyNumber) {
  TempFolder folder;
  const Outcome o = RunTonalux({"--headless", "--keys", "esc@2000", "--report", "/dev/null",
                                "--tones", "/dev/null", "--wav", "/dev/null"},
                               folder);
  EXPECT_EQ(o.exit_code, 0) << o.err;
}

TEST(OutputFiles, ARefusedRunLeavesNoFileAndTheOldOnesAsTheyWere) {
  const std::vector<std::vector<std::string>> refusals = {
      {"--report", "old.json", "--tones", "a-folder"},       // cannot be opened
      {"--report", "new.json", "--tones", "missing/t.csv"},  // no such folder
      {"--report", "new.json", "--wav", "a-folder/"},
      {"--tones", "new.csv", "--wav", "old.json", "--report", "a-folder"},
      {"--report", "new.json", "--tones", "new.csv", "--keys", "x@5 y@4"},  // bad script
  };
  for (const auto& refusal : refusals) {
    TempFolder folder;
    folder.Write("old.json", "old report");
    std::filesystem::create_directory(folder.File("a-folder"));
    const auto before = folder.Names();
    std::vector<std::string> args = {"--headless"};
    args.insert(args.end(), refusal.begin(), refusal.end());
    const Outcome o = RunTonalux(args, folder);
    EXPECT_EQ(o.exit_code, kUsage) << Joined(args) << o.err;
    ExpectOneLine(o, Joined(args));
    EXPECT_EQ(folder.Names(), before) << Joined(args);
    EXPECT_EQ(Slurp(folder.File("old.json")), "old report") << Joined(args);
  }
}

TEST(OutputFiles, AFailedWriteIsExitCode5WithAMessage) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> stdout_path;
  };
  const Case cases[] = {
      {{"--keys", "esc@2000"}, "/dev/full"},  // the final screen
      {{"--keys", "esc@2000", "--report", "-"}, "/dev/full"},
      {{"--keys", "esc@2000", "--report", "/dev/full"}, std::nullopt},
      {{"--keys", "esc@2000", "--report", "r.json", "--wav", "/dev/full"}, std::nullopt},
      {{"--keys", "esc@2000", "--report", "r.json", "--wav", "-"}, "/dev/full"},
      {{"--keys", "esc@2000", "--report", "r.json", "--tones", "/dev/full"}, std::nullopt},
      {{"--help"}, "/dev/full"},
      {{"--version"}, "/dev/full"},
      // More sound than a WAV file's sizes can count: refused at the end, no file left.
      {{"--keys", "1@2000", "--max-ms", "604800000", "--report", "r.json", "--wav", "w.wav"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    std::vector<std::string> args = {"--headless"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = RunTonalux(args, folder, Streams{.stdout_path = c.stdout_path});
    EXPECT_EQ(o.exit_code, kWriteFailed) << Joined(args) << o.err;
    EXPECT_NE(o.err.find("tonalux: cannot write"), std::string::npos) << Joined(args) << o.err;
    for (const std::string& name : folder.Names()) {
      EXPECT_TRUE(name == "r.json") << Joined(args) << ": left " << name;
    }
  }
}

TEST(OutputFiles, TheReportReplacesTheOldFileWholeAndKeepsLinksAndModes) {
  TempFolder folder;
  const std::string target = folder.Write("target.json", "old");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(symlink("target.json", folder.File("link.json").c_str()), 0);
  const Outcome o =
      RunTonalux({"--headless", "--keys", "esc@2000", "--report", "link.json"}, folder);
  ASSERT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(nlohmann::json::parse(Slurp(target))["exit_code"], 0);
  struct stat st {};
  ASSERT_EQ(lstat(folder.File("link.json").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"link.json", "target.json"}));
}

TEST(OutputFiles, ANameAsLongAsTheFileSystemTakesIsWritten) {
  TempFolder folder;
  const std::string name = std::string(NAME_MAX - 5, 'r') + ".json";
  folder.Write(name, "old");
  const Outcome o = RunTonalux({"--headless", "--keys", "esc@2000", "--report", name}, folder);
  ASSERT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(nlohmann::json::parse(Slurp(folder.File(name)))["exit_code"], 0);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{name});
}

TEST(OutputFiles, ALongPathIsCutInTheMiddleToFitTheMessagesLine) {
  const std::string name = std::string(NAME_MAX - 4, 'r') + "tail";
  struct Case {
    std::vector<std::string> outputs;
    std::string end;  // what the quoted path ends with
  };
  const Case cases[] = {
      // A missing folder is named whole instead (RefusalMessages.AMissingFolder...).
      {{"--report", name, "--tones", "./" + name}, "tail'"},  // the same file
      {{"--report", "r.json", "--wav", name}, "tail'"},       // a folder
      {{"--report", "r.json", "--tones", name}, "tail'"},     // ... through the log's way
  };
  for (const Case& c : cases) {
    TempFolder folder;
    std::filesystem::create_directory(folder.File(name));
    std::vector<std::string> args = {"--headless", "--keys", "esc@2000"};
    args.insert(args.end(), c.outputs.begin(), c.outputs.end());
    const Outcome o = RunTonalux(args, folder);
    EXPECT_EQ(o.exit_code, kUsage) << o.err;
    ExpectOneLine(o, Joined(args));
    EXPECT_LE(o.err.size(), 81u) << o.err;  // ASCII, and its line end
    EXPECT_NE(o.err.find("..."), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(c.end), std::string::npos) << o.err;
  }
}

TEST(OutputFiles, SpecialFilesAreWrittenInPlace) {
  TempFolder folder;
  const std::string fifo = folder.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A reader there before the run: a FIFO no one reads is refused. It is the
  // one the thread reads, however late the thread starts; a writer of the
  // test's own keeps it from an end before the run's, until the run is over.
  const int held = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(fcntl(held, F_SETFL, fcntl(held, F_GETFL) & ~O_NONBLOCK), 0);
  const int kept_open = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(kept_open, 0);
  std::string read;
  std::thread reader([&] {
    char bytes[4096];
    for (ssize_t n; (n = ::read(held, bytes, sizeof bytes)) > 0;)
      read.append(bytes, std::size_t(n));
  });
  const Outcome o =
      RunTonalux({"--headless", "--keys", "esc@2000", "--tones", "fifo", "--report", "-"}, folder);
  close(kept_open);
  reader.join();
  close(held);
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(read.rfind("at_ms,divisor,hz\n", 0), 0u) << read;
  EXPECT_EQ(nlohmann::json::parse(o.out)["exit_code"], 0);

  // The WAV to standard output, whole.
  const Outcome wav =
      RunTonalux({"--headless", "--keys", "esc@2000", "--report", "r.json", "--wav", "-"}, folder);
  EXPECT_EQ(wav.exit_code, 0) << wav.err;
  ASSERT_GT(wav.out.size(), 44u);
  EXPECT_EQ(wav.out.substr(0, 4), "RIFF");
  EXPECT_FALSE(std::filesystem::exists(folder.File("-")));
}

}  // namespace
