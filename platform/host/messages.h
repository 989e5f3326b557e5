// Text from the user, made safe to quote in a message on the user's terminal.
#pragma once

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

}  // namespace host
