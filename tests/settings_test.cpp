// The one settings parser: the command line and the page's address meet the
// same rules, numbers follow one rule, and each setting is for its hosts.
#include "platform/host/core/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/audio/settings_words.h"
#include "platform/host/core/page_address.h"
#include "platform/host/core/setting_values.h"

namespace {

using host::GivenSetting;
using host::Options;
using host::SettingRefusal;

std::string Listed(const std::vector<GivenSetting>& given) {
  std::string text;
  for (const GivenSetting& g : given) text += g.name + "=" + g.value + "&";
  return text;
}

TEST(Settings, NumbersFollowOneRuleWhateverTheirLength) {
  struct Whole {
    std::string text;
    std::optional<std::int64_t> value;  // from 0 to 100
  };
  const Whole wholes[] = {
      {"0", 0},
      {"-0", 0},
      {"100", 100},
      {"007", 7},
      {std::string(400, '0') + "42", 42},  // no limit on the digits
      {"101", std::nullopt},
      {"-1", std::nullopt},
      {std::string(400, '9'), std::nullopt},
      {"-" + std::string(400, '9'), std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5.0", std::nullopt},
      {"1e1", std::nullopt},
      {"0x10", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
  };
  for (const Whole& c : wholes) EXPECT_EQ(host::WholeNumber(c.text, 0, 100), c.value) << c.text;
  EXPECT_EQ(host::WholeNumber("-9223372036854775808", INT64_MIN, INT64_MAX), INT64_MIN);
  EXPECT_EQ(host::WholeNumber("9223372036854775807", INT64_MIN, INT64_MAX), INT64_MAX);
  EXPECT_EQ(host::WholeNumber("9223372036854775808", INT64_MIN, INT64_MAX), std::nullopt);
  EXPECT_EQ(host::WholeNumber("-9223372036854775809", INT64_MIN, INT64_MAX), std::nullopt);

  struct Decimal {
    std::string text;
    std::optional<double> value;  // from -100 to -6
  };
  const Decimal decimals[] = {
      {"-40", -40},
      {"-32.5", -32.5},
      {"-40.", -40},
      {"-6", -6},
      {"-100", -100},
      {"-99.99999999999999", -99.99999999999999},
      {"-6.000000000000001", -6.000000000000001},
      {"-0040.2500000000000000000000000000000000000000000000000000000000", -40.25},
      {"-6.00000000000000000000", -6},
      {"-99.999999999999999999", -100},  // in range, its nearest double the bound
      {"-5.99", std::nullopt},
      // Outside by less than a double can tell: refused by the value as written.
      {"-5.99999999999999999", std::nullopt},
      {"-100.00000000000000001", std::nullopt},
      {"-100.00001", std::nullopt},
      {"-" + std::string(400, '9') + ".5", std::nullopt},
      {"-100.5", std::nullopt},
      {"-4e1", std::nullopt},
      {"-inf", std::nullopt},
      {"nan", std::nullopt},
      {"+-40", std::nullopt},
      {"--40", std::nullopt},
      {"-40.0.0", std::nullopt},
      {"-40,5", std::nullopt},
      {" -40", std::nullopt},
      {"-", std::nullopt},
      {"-.", std::nullopt},
      {"", std::nullopt},
  };
  for (const Decimal& c : decimals) {
    EXPECT_EQ(host::DecimalNumber(c.text, -100, -6), c.value) << c.text;
  }
  EXPECT_EQ(host::DecimalNumber("10.000000000000000001", 0, 10), std::nullopt);
  EXPECT_EQ(host::DecimalNumber("10.000", 0, 10), 10);
  EXPECT_EQ(host::DecimalNumber("-0.00000000000000000001", 0, 10), std::nullopt);
}

TEST(Settings, TheCommandLineAndThePageTakeAndRefuseAlike) {
  struct Case {
    std::vector<GivenSetting> given;
    std::string refusal;  // as the page says it; empty: taken
  };
  const Case cases[] = {
      {{{"volume", "35"}, {"tone", "sine"}, {"ear", "left"}}, ""},
      {{{"volume", "-0"}}, ""},
      {{{"level", "-99.99999999999999"}}, ""},
      {{{"level", "-6.000000000000001"}}, ""},
      {{{"volume", "10"}, {"volume", "90"}}, "volume is given 2 times: give it once"},
      {{{"ear", "left"}, {"ear", "left"}}, "ear is given 2 times: give it once"},
      {{{"level", "-40"}, {"volume", "20"}}, "level and volume both set the loudness: give one"},
      {{{"volume", "101"}}, "volume wants a whole number from 0 to 100, not '101'"},
      {{{"volume", "+5"}}, "volume wants a whole number from 0 to 100, not '+5'"},
      {{{"level", "-5"}}, "level wants dBFS from -100 to -6, such as -40 or -32.5, not '-5'"},
      {{{"tone", "SINE"}}, "tone wants speaker or sine, not 'SINE'"},
      {{{"ear", "middle"}}, "ear wants both, left or right, not 'middle'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Listed(c.given));
    const auto page = host::ParseSettings(host::SettingSource::PageAddress, c.given);
    const auto line = host::ParseSettings(host::SettingSource::CommandLine, c.given);
    if (c.refusal.empty()) {
      ASSERT_TRUE(std::holds_alternative<Options>(page)) << std::get<SettingRefusal>(page).message;
      ASSERT_TRUE(std::holds_alternative<Options>(line)) << std::get<SettingRefusal>(line).message;
      const auto& a = std::get<Options>(page).sound;
      const auto& b = std::get<Options>(line).sound;
      EXPECT_EQ(a.volume_percent, b.volume_percent);
      EXPECT_EQ(a.level_dbfs, b.level_dbfs);
      EXPECT_EQ(a.shape, b.shape);
      EXPECT_EQ(a.ear, b.ear);
      EXPECT_EQ(std::get<Options>(page).host, host::HostKind::Page);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<SettingRefusal>(page));
    ASSERT_TRUE(std::holds_alternative<SettingRefusal>(line));
    EXPECT_EQ(std::get<SettingRefusal>(page).message, c.refusal);
    // The same line, each setting named as its source names it.
    std::string dashed = c.refusal;
    for (const char* name : {"volume", "level", "tone", "ear"}) {
      for (std::size_t at = dashed.find(name); at != std::string::npos;
           at = dashed.find(name, at + 3)) {
        if (at == 0 || dashed[at - 1] == ' ') dashed.insert(at, "--"), at += 2;
      }
    }
    EXPECT_EQ(std::get<SettingRefusal>(line).message, dashed);
  }
}

TEST(Settings, TheAddressIsFormDecodedAndTakesOnlyThePagesSettings) {
  struct Case {
    std::string query;
    std::string refusal;  // empty: taken
  };
  const Case cases[] = {
      {"", ""},
      {"?", ""},
      {"?volume=35&&tone=sine&", ""},
      {"?volume=%33%35", ""},
      {"?volume=+5", "volume wants a whole number from 0 to 100, not ' 5'"},
      {"?volume=5&volume=5", "volume is given 2 times: give it once"},
      {"?volume=1&vol%75me=2", "volume is given 2 times: give it once"},
      {"?ear=%0A", "ear wants both, left or right, not '\\n'"},
      {"?ear=%zz", "the address's settings cannot be read at 'ear=%zz'"},
      {"?volum=5", "the page takes volume, level, tone, ear, setup and check-up-seed, not 'volum'"},
      {"?tones=t.csv",
       "the page takes volume, level, tone, ear, setup and check-up-seed, not 'tones'"},
      {"?host=headless",
       "the page takes volume, level, tone, ear, setup and check-up-seed, not 'host'"},
      {"?headless",
       "the page takes volume, level, tone, ear, setup and check-up-seed, not 'headless'"},
      {"?--volume=5",
       "the page takes volume, level, tone, ear, setup and check-up-seed, not '--volume'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const auto parsed = host::SettingsOfAddress(c.query);
    if (c.refusal.empty()) {
      EXPECT_TRUE(std::holds_alternative<Options>(parsed))
          << std::get<SettingRefusal>(parsed).message;
    } else {
      ASSERT_TRUE(std::holds_alternative<SettingRefusal>(parsed));
      EXPECT_EQ(std::get<SettingRefusal>(parsed).message, c.refusal);
    }
  }
  const auto level = host::SettingsOfAddress("?level=-32.5&tone=sine");
  ASSERT_TRUE(std::holds_alternative<Options>(level));
  EXPECT_EQ(std::get<Options>(level).sound.level_dbfs, -32.5);
}

// The check-up's seed from the page's address, for its Check-up button: the
// command line's reader and rules, with no --check-up to go with it.
TEST(Settings, ThePagesAddressTakesTheCheckUpSeed) {
  struct Case {
    std::string query;
    std::optional<std::uint64_t> seed;  // none: refused
  };
  const Case cases[] = {
      {"?check-up-seed=2a", 0x2a},
      {"?check-up-seed=ffffffffffffffff&ear=left", 0xffffffffffffffff},
      {"?check-up-seed=", std::nullopt},
      {"?check-up-seed=0x1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const auto parsed = host::SettingsOfAddress(c.query);
    if (c.seed) {
      ASSERT_TRUE(std::holds_alternative<Options>(parsed))
          << std::get<SettingRefusal>(parsed).message;
      EXPECT_EQ(std::get<Options>(parsed).check_up_seed, c.seed);
    } else {
      ASSERT_TRUE(std::holds_alternative<SettingRefusal>(parsed));
      EXPECT_TRUE(std::get<SettingRefusal>(parsed).message.starts_with(
          "check-up-seed wants 1 to 16 hex digits"))
          << std::get<SettingRefusal>(parsed).message;
    }
  }
  EXPECT_EQ(std::get<Options>(host::SettingsOfAddress("")).check_up_seed, std::nullopt);
}

TEST(Settings, SnapshotsAreCappedAndTheCapIsTaken) {
  std::vector<GivenSetting> given = {{"headless", ""}};
  for (std::size_t i = 0; i < host::kMostSnapshots; ++i) {
    given.push_back({"snapshot", std::to_string(i)});
  }
  const auto most = host::ParseSettings(host::SettingSource::CommandLine, given);
  ASSERT_TRUE(std::holds_alternative<Options>(most)) << std::get<SettingRefusal>(most).message;
  EXPECT_EQ(std::get<Options>(most).snapshots.size(), host::kMostSnapshots);
  given.push_back({"snapshot", "5"});
  const auto more = host::ParseSettings(host::SettingSource::CommandLine, given);
  ASSERT_TRUE(std::holds_alternative<SettingRefusal>(more));
  EXPECT_EQ(std::get<SettingRefusal>(more).message, "--snapshot is taken at most 1000 times");
}

// A setup's name is the user's own text, kept in the record and shown in the
// history: one line of printable characters, short enough for a column.
TEST(Settings, ASetupNameIsOneShortLineOfText) {
  struct Case {
    std::string name;
    std::optional<std::string> refusal;
  };
  const std::string longest(host::kLongestSetupName, 'x');
  const Case cases[] = {
      {"HD 600", {}},
      {"Sennheiser HD 600 \u00e0 droite", {}},
      {longest, {}},
      {"\u00e9" + std::string(host::kLongestSetupName - 1, 'x'), {}},
      {longest + "x", "--setup wants a name of 1 to 40 characters, not 'xxxxxxxxx...xxxxxxxxx'"},
      {"", "--setup wants a name of 1 to 40 characters, not ''"},
      {"tab\there", "--setup wants a name of printable text, not 'tab\\there'"},
      {"\x1b]0;x\a", "--setup wants a name of printable text, not '\\e]0;x\\a'"},
      {"\xc3", "--setup wants a name of printable text, not '\\xC3'"},
      {"\xc2\x85", "--setup wants a name of printable text, not '\\xC2\\x85'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<GivenSetting> given = {{"setup", c.name}};
    const auto parsed = host::ParseSettings(host::SettingSource::CommandLine, given);
    if (!c.refusal) {
      ASSERT_TRUE(std::holds_alternative<Options>(parsed))
          << std::get<SettingRefusal>(parsed).message;
      EXPECT_EQ(std::get<Options>(parsed).setup_name, c.name);
    } else {
      ASSERT_TRUE(std::holds_alternative<SettingRefusal>(parsed));
      EXPECT_EQ(std::get<SettingRefusal>(parsed).message, *c.refusal);
    }
  }
}

// The page hands the sound's settings to its worklet as numbers: each comes
// back as it went.
TEST(Settings, TheSoundsSettingsComeBackFromTheWorkletsWords) {
  std::vector<host::AudioSettings> cases;
  for (const auto shape : {host::ToneShape::Speaker, host::ToneShape::Sine}) {
    for (const auto ear : {host::Ear::Both, host::Ear::Left, host::Ear::Right}) {
      for (const std::optional<double> level : {std::optional<double>(), std::optional(-32.5)}) {
        cases.push_back({shape, ear, 35, level});
      }
    }
  }
  for (const host::AudioSettings& sent : cases) {
    const host::AudioSettings got = host::SettingsOfWords(host::WordsOf(sent));
    // Whole, so that a new field cannot go unchecked.
    EXPECT_TRUE(got == sent) << "shape " << int(sent.shape) << ", ear " << int(sent.ear)
                             << ", level " << sent.level_dbfs.value_or(0);
  }
}

}  // namespace
