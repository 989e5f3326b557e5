// The inverses live in static storage, filled before they are published, so a
// signal handler reads them without allocating or locking.
#include "platform/host/terminal/terminal_undo.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include "platform/host/outputs/write_all.h"
#include "platform/host/signals/signal_steps.h"

namespace host {

namespace {

struct Inverse {
  enum class Kind { Write, SetMode };
  Kind kind = Kind::Write;
  int fd = -1;
  termios mode{};
  std::array<char, 64> bytes{};
  std::size_t length = 0;
  bool live = false;
};

// Raw mode and the alternate screen with its hidden cursor; room to spare.
constexpr std::size_t kMaxChanges = 8;
std::array<Inverse, kMaxChanges> inverses;
std::atomic<int> depth{0};
static_assert(std::atomic<int>::is_always_lock_free);

void Apply(const Inverse& inverse) noexcept {
  if (inverse.kind == Inverse::Kind::SetMode) {
    // Now, without discarding keys typed since the last read: they are the shell's.
    tcsetattr(inverse.fd, TCSANOW, &inverse.mode);
    return;
  }
  // A terminal that has gone takes what it takes.
  WriteAll(inverse.fd, std::string_view(inverse.bytes.data(), inverse.length));
}

// The main thread's changes to the record are made with signals held, so a
// handler that reads it never sees one half made.
int Push(Inverse inverse) {
  const SignalsHeld held;
  const int at = depth.load();
  if (at >= int(kMaxChanges)) throw std::logic_error("too many terminal changes to undo");
  inverse.live = true;
  inverses[std::size_t(at)] = inverse;
  depth.store(at + 1);
  return at;
}

}  // namespace

int TerminalUndo::PushWrite(int fd, std::string_view bytes) {
  Inverse inverse;
  if (bytes.size() > inverse.bytes.size()) throw std::logic_error("terminal undo bytes too long");
  inverse.kind = Inverse::Kind::Write;
  inverse.fd = fd;
  std::memcpy(inverse.bytes.data(), bytes.data(), bytes.size());
  inverse.length = bytes.size();
  return Push(inverse);
}

int TerminalUndo::PushMode(int fd, const termios& mode) {
  Inverse inverse;
  inverse.kind = Inverse::Kind::SetMode;
  inverse.fd = fd;
  inverse.mode = mode;
  return Push(inverse);
}

void TerminalUndo::Undo(int change) {
  const SignalsHeld held;
  int at = depth.load();
  if (change < 0 || change >= at || !inverses[std::size_t(change)].live) return;
  Apply(inverses[std::size_t(change)]);
  inverses[std::size_t(change)].live = false;
  while (at > 0 && !inverses[std::size_t(at - 1)].live) --at;
  depth.store(at);
}

void TerminalUndo::UndoAllFromSignal() noexcept {
  // Taken whole, so that a second handler does not undo it all again.
  for (int at = depth.exchange(0); at > 0; --at) {
    const Inverse& inverse = inverses[std::size_t(at - 1)];
    if (inverse.live) Apply(inverse);
  }
}

}  // namespace host
