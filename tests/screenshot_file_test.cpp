// Screenshot files: named for the moment, numbered within a second, never
// replacing a file, never seen half written.
#include "platform/host/window/screenshot_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/outputs/new_file.h"
#include "tests/run_tonalux.h"

namespace {

using host::SavedFile;
using host::SaveFailure;
using host::SaveScreenshotFile;
using testing_cli::Slurp;
using testing_cli::TempFolder;

std::tm Moment() {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 22;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 7;
  return local;
}

std::string Saved(const std::variant<SavedFile, SaveFailure>& result) {
  if (const auto* failure = std::get_if<SaveFailure>(&result)) {
    ADD_FAILURE() << failure->message;
    return "";
  }
  return std::get<SavedFile>(result).path;
}

TEST(ScreenshotName, CarriesTheMomentAndANumberAfterTheFirst) {
  EXPECT_EQ(host::ScreenshotName(Moment(), 1), "tonalux-20261222-090507.png");
  EXPECT_EQ(host::ScreenshotName(Moment(), 2), "tonalux-20261222-090507-2.png");
  EXPECT_EQ(host::ScreenshotName(Moment(), 12), "tonalux-20261222-090507-12.png");
}

TEST(SaveScreenshotFile, NumbersTheShotsOfOneSecondAndReplacesNoFile) {
  const TempFolder folder;
  const std::string theirs = folder.Write("tonalux-20261222-090507-2.png", "the user's own");
  const std::vector<std::uint8_t> first{1, 2, 3};
  const std::vector<std::uint8_t> second{4, 5};
  const std::vector<std::uint8_t> third{6};
  EXPECT_EQ(Saved(SaveScreenshotFile(folder.Path(), Moment(), first)),
            folder.File("tonalux-20261222-090507.png"));
  EXPECT_EQ(Saved(SaveScreenshotFile(folder.Path(), Moment(), second)),
            folder.File("tonalux-20261222-090507-3.png"));
  EXPECT_EQ(Saved(SaveScreenshotFile(folder.Path(), Moment(), third)),
            folder.File("tonalux-20261222-090507-4.png"));
  EXPECT_EQ(Slurp(folder.File("tonalux-20261222-090507.png")), "\x01\x02\x03");
  EXPECT_EQ(Slurp(folder.File("tonalux-20261222-090507-3.png")), "\x04\x05");
  EXPECT_EQ(Slurp(theirs), "the user's own");
  // No temporary is left beside them.
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{
                                "tonalux-20261222-090507-2.png", "tonalux-20261222-090507-3.png",
                                "tonalux-20261222-090507-4.png", "tonalux-20261222-090507.png"}));
}

TEST(SaveScreenshotFile, AFolderThatIsNotThereIsAFailureThatSaysSo) {
  const TempFolder folder;
  const auto result =
      SaveScreenshotFile(folder.File("gone"), Moment(), std::vector<std::uint8_t>{1});
  ASSERT_TRUE(std::holds_alternative<SaveFailure>(result));
  EXPECT_NE(std::get<SaveFailure>(result).message.find("No such file or directory"),
            std::string::npos)
      << std::get<SaveFailure>(result).message;
  EXPECT_TRUE(folder.Names().empty());
}

// The writer under every screenshot: when every name is taken it fails with
// EEXIST, and the files there and the folder are as they were.
TEST(WriteNewFile, WhenEveryNameIsTakenItReplacesNoneAndLeavesNothing) {
  const TempFolder folder;
  const std::string first = folder.Write("a", "the user's a");
  const std::string second = folder.Write("b", "the user's b");
  const std::vector<std::uint8_t> bytes{7, 8, 9};
  const auto written = host::WriteNewFile(
      folder.Path(), bytes, 0644, 2, [&](int attempt) { return attempt == 1 ? first : second; });
  ASSERT_TRUE(std::holds_alternative<int>(written));
  EXPECT_EQ(std::get<int>(written), EEXIST);
  EXPECT_EQ(Slurp(first), "the user's a");
  EXPECT_EQ(Slurp(second), "the user's b");
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
