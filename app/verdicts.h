// The verdict tables, as data the tests can read.
#pragma once

#include <array>
#include <string_view>

#include "platform/platform.h"

enum class Match { Above, Equals, Always };

// A piece of a verdict line: a text, or the frequency reached.
struct Piece {
  std::string_view text;
  bool is_freq = false;
};
using Line = std::array<Piece, 3>;

struct VerdictRow {
  Match match;
  Integer threshold;
  std::array<Line, 3> lines;  // each followed by a line break; unused lines are empty
};

// The row that the table of the direction gives for freq; none for a falling
// sweep stopped between 2 and 20 Hz.
const VerdictRow* FindVerdict(bool high_to_low, Integer freq);
