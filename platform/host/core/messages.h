// Text from the user, made safe to quote in a message on the user's terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// The text with every byte a terminal could act on written as a visible
// escape: control characters (C0, DEL and the C1 range), the bidirectional
// controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), which
// would show a quoted value reversed, the backslash, and each byte that is not
// part of well-formed UTF-8: \e, \a, \t, \n, \r and the like for the usual
// ones, a doubled backslash, \xNN for each byte of the rest. Printable UTF-8 is
// kept as it is.
std::string Escaped(std::string_view text);

// The escaped text in single quotes, for a message that quotes a value.
std::string Quoted(std::string_view text);

// The width of a message's line on the terminal, "tonalux: " included.
inline constexpr std::size_t kMessageColumns = 80;
inline constexpr std::size_t kMessagePrefixColumns = 9;  // "tonalux: "

// Quoted, with the escaped text cut to at most that many characters, its end
// shown as "..." when cut; an escape is never cut in two.
std::string QuotedCut(std::string_view text, std::size_t columns);

// Quoted, with the escaped text cut in the middle to at most that many
// characters, "..." where it is cut; an escape is never cut in two. A path
// keeps its end whole where it can: its folder and file name, else its file
// name, so that the part that is most often wrong stays in sight.
std::string QuotedMiddleCut(std::string_view text, std::size_t columns);

// before + the value quoted + after, the value cut in the middle so that the
// message's line fits kMessageColumns (ASCII before and after). A value of up
// to 20 columns, a number or a name, is never cut: its line may be longer.
std::string QuotingMessage(std::string_view before, std::string_view value,
                           std::string_view after = {});

}  // namespace host
