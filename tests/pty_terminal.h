// A real terminal for tests: the program runs on a pseudo-terminal whose
// output feeds libvterm, a terminal emulator, whose cells the tests read.
#pragma once

#include <termios.h>
#include <vterm.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/video.h"

namespace testing_pty {

class PtyTerminal {
 public:
  PtyTerminal(int cols, int rows);
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // Writes into the emulator directly, as the user's shell did before.
  void Show(std::string_view bytes);
  // Starts tonalux with the arguments, in this terminal.
  void Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
  // Starts another program in this terminal.
  void StartProgram(const std::string& path, const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {});
  // Types bytes as the terminal sends them.
  void Send(std::string_view bytes);
  // Pastes a flood of bytes, showing what the program writes meanwhile; false
  // when the program took none of them for `stall_ms`.
  bool Paste(std::string_view bytes, int stall_ms = 10000);
  // Runs the terminal until done() holds or the time is up; true if it held.
  bool RunUntil(const std::function<bool()>& done, int timeout_ms = 5000);
  // Runs until the program has ended; its wait status.
  std::optional<int> WaitExit(int timeout_ms = 8000);
  void Kill(int signo);
  // Stops the program and returns once it has stopped, or ended.
  void Stop();
  int Pid() const { return pid_; }
  // The most memory the program has held so far, in KiB, while it runs.
  std::optional<long> PeakRssKib() const;
  // A new size, as a user's window manager gives it.
  void Resize(int cols, int rows);
  // The terminal's mode, as the program left it.
  termios Mode() const;
  // What waits to be read on the program's side: what a shell would read next.
  std::string PendingInput();

  std::string RowText(int row) const;  // 1-based, UTF-8, trailing blanks cut
  char32_t Glyph(int col, int row) const;
  machine::Rgb Fore(int col, int row) const;
  machine::Rgb Back(int col, int row) const;
  bool DefaultColors(int col, int row) const;
  int CursorCol() const;
  int CursorRow() const;
  bool CursorVisible() const { return cursor_visible_; }
  bool AltScreen() const { return altscreen_; }
  const std::string& Output() const { return output_; }

 private:
  VTermScreenCell Cell(int col, int row) const;
  void Pump(int timeout_ms);
  static int SetTermProp(VTermProp prop, VTermValue* value, void* self);
  static void Answer(const char* bytes, size_t len, void* self);

  int cols_, rows_;
  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  int master_ = -1;
  // Held open, as a shell would, so that input outlives the program.
  int slave_ = -1;
  int pid_ = -1;
  std::optional<int> status_;
  bool cursor_visible_ = true;
  bool altscreen_ = false;
  std::string output_;
};

}  // namespace testing_pty
