// Strict UTF-8: one decoder for every reader of text the user gives, so that
// overlong forms, surrogates and code points past U+10FFFF are refused alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

struct Utf8Step {
  enum class Result {
    Char,        // a whole character: code of length bytes
    Invalid,     // the first byte starts no character; length is 1
    Incomplete,  // the bytes so far begin a character that needs more
  };
  Result result = Result::Invalid;
  char32_t code = 0;
  std::size_t length = 1;
  friend bool operator==(const Utf8Step&, const Utf8Step&) = default;
};

// Decodes the character at the start of bytes (which must not be empty).
Utf8Step DecodeUtf8(std::string_view bytes);

// Appends the UTF-8 form of a code point (which must be a valid one).
void AppendUtf8(std::string& out, char32_t code);

}  // namespace host
