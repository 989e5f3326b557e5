// The one record of what the host changed in the user's terminal: each change
// registers its inverse, prepared in advance, so that leaving normally and a
// fatal signal's handler undo the same things in the same order.
#pragma once

#include <termios.h>

#include <string_view>

namespace host {

// The inverse of one change: bytes to write, or a terminal mode to set.
class TerminalUndo {
 public:
  // Registers the inverse before the change it undoes is made, so that a
  // signal between the two finds it; the number names it for Undo.
  static int PushWrite(int fd, std::string_view bytes);
  static int PushMode(int fd, const termios& mode);
  // Undoes one change and forgets it.
  static void Undo(int change);
  // Async-signal-safe: undoes every change still registered, latest first,
  // with write and tcsetattr alone.
  static void UndoAllFromSignal() noexcept;
};

}  // namespace host
