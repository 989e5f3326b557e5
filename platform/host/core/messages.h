// Text from the user, made safe to quote in a message on the user's terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// The text with every byte a terminal could act on written as a visible
// escape: control characters (C0, DEL and the C1 range), the backslash, and
// each byte that is not part of well-formed UTF-8: \e, \a, \t, \n, \r and the
// like for the usual ones, a doubled backslash, \xNN for the rest. Printable
// UTF-8 is kept as it is.
std::string Escaped(std::string_view text);

// The escaped text in single quotes, for a message that quotes a value.
std::string Quoted(std::string_view text);

// The width of a message's line on the terminal, "tonalux: " included.
inline constexpr std::size_t kMessageColumns = 80;
inline constexpr std::size_t kMessagePrefixColumns = 9;  // "tonalux: "

// Quoted, with the escaped text cut to at most that many characters, its end
// shown as "..." when cut; an escape is never cut in two.
std::string QuotedCut(std::string_view text, std::size_t columns);

// before + the value quoted + after, the value cut so that the message's line
// fits kMessageColumns (ASCII before and after).
std::string QuotingMessage(std::string_view before, std::string_view value,
                           std::string_view after = {});

}  // namespace host
