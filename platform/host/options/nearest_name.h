// The name a mistyped word was most likely meant to be.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace host {

// The edits that turn one word into the other: a character inserted, deleted
// or replaced, or two neighbours swapped ("--histroy" is one from "--history").
std::size_t EditDistance(std::string_view from, std::string_view to);

// The one name that the word begins, else the name nearest the word, within
// kMostEdits and nearer than the word is long; the first of the names on a
// tie. Nothing when none is that near.
inline constexpr std::size_t kMostEdits = 2;
std::optional<std::string> NearestName(std::string_view word, std::span<const std::string> names);

}  // namespace host
