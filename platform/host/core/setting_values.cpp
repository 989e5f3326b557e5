// Numbers and choices read by one set of rules, for the command line and the
// page alike (emscripten's library has no std::from_chars for doubles).
#include "platform/host/core/setting_values.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <locale>
#include <sstream>

namespace host {

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

// The digits after an optional "-", with no other sign or space: the rule's
// form, checked before any conversion so that each library reads the same.
std::string_view Unsigned(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  return text;
}

}  // namespace

std::optional<std::int64_t> WholeNumber(std::string_view text, std::int64_t min, std::int64_t max) {
  const std::string_view digits = Unsigned(text);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), Digit)) return std::nullopt;
  const bool negative = digits.size() < text.size();
  // Accumulated toward its sign, a value leaves the range as soon as it can
  // no longer come back: no digit count is too long, and nothing overflows.
  std::int64_t value = 0;
  for (const char c : digits) {
    const int digit = c - '0';
    if (negative) {
      if (value < (min + digit) / 10) return std::nullopt;
      value = value * 10 - digit;
    } else {
      if (value > (max - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
  }
  if (value < min || value > max) return std::nullopt;
  return value;
}

std::optional<double> DecimalNumber(std::string_view text, std::int64_t min, std::int64_t max) {
  const std::string_view number = Unsigned(text);
  const bool negative = number.size() < text.size();
  const std::size_t point = number.find('.');
  const std::string_view whole = number.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : number.substr(point + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (!std::all_of(whole.begin(), whole.end(), Digit) ||
      !std::all_of(fraction.begin(), fraction.end(), Digit)) {
    return std::nullopt;
  }
  // The range is checked on the digits as written, not on the nearest double,
  // which would take -5.99999999999999999 as -6. With the value's size its
  // whole part W and whether any fraction f follows, W + f lies within whole
  // bounds exactly when these comparisons of whole numbers hold.
  const auto size = whole.empty() ? std::optional<std::int64_t>(0)
                                  : WholeNumber(whole, 0, std::numeric_limits<std::int64_t>::max());
  if (!size) return std::nullopt;
  const bool has_fraction = fraction.find_first_not_of('0') != std::string_view::npos;
  const bool in_range = negative
                            ? (*size < -min || (*size == -min && !has_fraction)) && *size >= -max
                            : *size >= min && (*size < max || (*size == max && !has_fraction));
  if (!in_range) return std::nullopt;
  // The stream's classic locale reads the point whatever the user's locale.
  std::istringstream in{std::string(text)};
  in.imbue(std::locale::classic());
  double value = 0;
  in >> value;
  if (in.fail()) return std::nullopt;
  return value;
}

std::string ChoiceList(std::initializer_list<std::string_view> choices) {
  std::string list;
  std::size_t left = choices.size();
  for (const std::string_view choice : choices) {
    list += list.empty() ? "" : left == 1 ? " or " : ", ";
    list += choice;
    --left;
  }
  return list;
}

bool OneOf(std::string_view text, std::initializer_list<std::string_view> choices) {
  return std::find(choices.begin(), choices.end(), text) != choices.end();
}

}  // namespace host
