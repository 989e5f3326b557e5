// The validators of the settings' values, one rule for every number: decimal
// digits, a leading "-" for a value below zero and, where a fraction is taken,
// one point; no "+", exponent, spaces or limit on the digits. A number so
// written is taken when its value is in range.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// A whole number from min to max.
std::optional<std::int64_t> WholeNumber(std::string_view text, std::int64_t min, std::int64_t max);

// A number such as -32.5 from min to max, rounded to the nearest double; the
// range is that of the number as written, so nothing outside it rounds into it.
// The bounds are whole, within +-(2^63 - 1).
std::optional<double> DecimalNumber(std::string_view text, std::int64_t min, std::int64_t max);

// "a, b or c": the choices as a message lists them.
std::string ChoiceList(std::initializer_list<std::string_view> choices);

// Whether text is one of the choices, exactly.
bool OneOf(std::string_view text, std::initializer_list<std::string_view> choices);

}  // namespace host
