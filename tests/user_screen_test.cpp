// The --user-screen file: parsed strictly, read only as far as it can be used.
#include "platform/host/options/user_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/run_tonalux.h"

namespace {

using host::ParseUserScreen;
using host::ReadUserScreen;
using host::UserScreenError;
using host::UserScreenProblem;
using Lines = std::vector<std::string>;

std::string ProblemOf(std::string_view bytes) {
  const auto parsed = ParseUserScreen(bytes);
  const auto* problem = std::get_if<UserScreenProblem>(&parsed);
  return problem ? problem->text : "";
}

std::string LineOf(int n, std::size_t length) {
  return std::to_string(n) + std::string(length, 'x');
}

TEST(UserScreen, ParsesLinesOfText) {
  const struct {
    std::string name, bytes;
    Lines lines;
  } cases[] = {
      {"empty", "", {}},
      {"one line without an end", "a", {"a"}},
      {"crlf and lf", "a\r\nb\n", {"a", "b"}},
      {"an empty line kept", "a\n\nb\n", {"a", "", "b"}},
      {"utf-8 into code page 437, a tab as a blank",
       "\xe2\x94\x82\tcaf\xc3\xa9\n",
       {"\xb3 caf\x82"}},
      {"a character outside code page 437 as '?'", "\xe2\x82\xac", {"?"}},
      {"a long line cut to 80 columns", std::string(200, 'y'), {std::string(80, 'y')}},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseUserScreen(c.bytes);
    ASSERT_TRUE(std::holds_alternative<Lines>(parsed)) << c.name << ": " << ProblemOf(c.bytes);
    EXPECT_EQ(std::get<Lines>(parsed), c.lines) << c.name;
  }
  std::string full;
  for (int row = 1; row <= 25; ++row) full += LineOf(row, 200) + "\r\n";
  const auto parsed = ParseUserScreen(full);
  ASSERT_TRUE(std::holds_alternative<Lines>(parsed)) << ProblemOf(full);
  EXPECT_EQ(std::get<Lines>(parsed).size(), 25u);
  EXPECT_EQ(std::get<Lines>(parsed)[24], LineOf(25, 200).substr(0, 80));
}

TEST(UserScreen, RefusesWhatItCannotUse) {
  std::string lines26;
  for (int row = 1; row <= 26; ++row) lines26 += "row\n";
  EXPECT_EQ(ProblemOf(lines26), "has more than 25 lines");
  EXPECT_EQ(ProblemOf("ok\nbad \xc0\xaf\n"), "is not UTF-8 text (line 2)");
  EXPECT_EQ(ProblemOf("\xed\xa0\x80"), "is not UTF-8 text (line 1)");
  EXPECT_EQ(ProblemOf("\xf4\x90\x80\x80"), "is not UTF-8 text (line 1)");
  EXPECT_EQ(ProblemOf("\x80"), "is not UTF-8 text (line 1)");
  EXPECT_EQ(ProblemOf(std::string(host::kUserScreenMaxBytes, 'a')), "");  // at the limit: one line
  EXPECT_EQ(ProblemOf(std::string(host::kUserScreenMaxBytes + 1, '\n')),
            "is larger than 16384 bytes");
}

std::string ErrorOf(const std::string& path) {
  const auto read = ReadUserScreen(path);
  const auto* error = std::get_if<UserScreenError>(&read);
  return error ? error->message : "";
}

TEST(UserScreen, ReadsAFileOnlyAsFarAsItCanUse) {
  const testing_cli::TempFolder folder;
  const auto read = ReadUserScreen(folder.Write("user.txt", "$ ls\r\nfile\n"));
  ASSERT_TRUE(std::holds_alternative<Lines>(read)) << ErrorOf(folder.File("user.txt"));
  EXPECT_EQ(std::get<Lines>(read), (Lines{"$ ls", "file"}));

  // Endless and huge inputs stop at the limit.
  EXPECT_EQ(ErrorOf("/dev/zero"), "the user screen file '/dev/zero' is larger than 16384 bytes");
  const std::string big = folder.Write("big.txt", std::string(1 << 20, '\n'));
  EXPECT_EQ(ErrorOf(big), "the user screen file '" + big + "' is larger than 16384 bytes");

  EXPECT_EQ(ErrorOf(folder.Path()),
            "cannot read --user-screen '" + folder.Path() + "': Is a directory");
  // A name with control characters is quoted with them escaped.
  EXPECT_EQ(
      ErrorOf(folder.File("no\x1b[2Jsuch")),
      "cannot read --user-screen '" + folder.File("no\\e[2Jsuch") + "': No such file or directory");
}

// A FIFO is read as its writer writes it; one that nobody writes, or that
// never ends, is given up after a short wait instead of holding the run.
TEST(UserScreen, AFifoIsReadWholeOrGivenUp) {
  const testing_cli::TempFolder folder;
  const std::string fifo = folder.File("screen.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  {
    std::thread writer([&] {
      const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(write(fd, "$ ls\n", 5), 5);
      EXPECT_EQ(write(fd, "file\n", 5), 5);
      close(fd);
    });
    const auto read = ReadUserScreen(fifo);
    writer.join();
    ASSERT_TRUE(std::holds_alternative<Lines>(read)) << ErrorOf(fifo);
    EXPECT_EQ(std::get<Lines>(read), (Lines{"$ ls", "file"}));
  }
  const std::string gave_up = "cannot read --user-screen '" + fifo + "': it did not end within 2 s";
  EXPECT_EQ(ErrorOf(fifo), gave_up);  // no writer at all
  // A writer that never closes it.
  const int held = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(write(held, "$ \n", 3), 3);
  EXPECT_EQ(ErrorOf(fifo), gave_up);
  close(held);
  const auto o = testing_cli::RunTonalux({"--headless", "--user-screen", fifo}, folder);
  EXPECT_EQ(o.exit_code, 2);
  EXPECT_EQ(o.err, "tonalux: " + gave_up + "\n");
}

TEST(UserScreen, TheExecutableRefusesAnEndlessFileInOneLine) {
  const testing_cli::TempFolder folder;
  const auto o = testing_cli::RunTonalux({"--headless", "--user-screen", "/dev/zero"}, folder);
  EXPECT_EQ(o.exit_code, 2);
  EXPECT_EQ(o.err, "tonalux: the user screen file '/dev/zero' is larger than 16384 bytes\n");
}

}  // namespace
