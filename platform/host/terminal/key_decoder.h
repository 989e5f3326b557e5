// Turns the bytes a terminal sends into PC keys. A pure function of the bytes
// and the time they arrive: a lone ESC is told from the start of a sequence
// only by the time that passes after it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/machine/keyboard.h"

namespace host {

// What a terminal's input means to the PC.
struct TerminalInput {
  enum class Kind { Key, Break, Suspend };
  Kind kind = Kind::Key;
  machine::PcKey key;
  friend bool operator==(const TerminalInput&, const TerminalInput&) = default;
};

// Whether bytes held back may still become a sequence, or their ESC timeout
// is over and they count as they are.
enum class Held { MayGoOn, TimedOut };

class KeyDecoder {
 public:
  // How long an ESC waits for the rest of a sequence before it counts alone.
  static constexpr std::int64_t kEscTimeoutMs = 40;

  // Decodes what can be decoded; a possible start of a sequence is held back.
  std::vector<TerminalInput> Feed(std::span<const char> bytes, std::int64_t now_ms);
  // Resolves what was held back once the timeout has passed.
  std::vector<TerminalInput> Expire(std::int64_t now_ms);
  // Whether bytes are held back, and until when.
  bool Pending() const { return !pending_.empty(); }
  std::int64_t Deadline() const { return pending_since_ms_ + kEscTimeoutMs; }

 private:
  void Decode(Held held, std::vector<TerminalInput>& out);
  // No key's sequence is longer; a longer one is dropped rather than held.
  static constexpr std::size_t kLongestSequence = 64;
  std::string pending_;
  bool skipping_ = false;
  std::int64_t pending_since_ms_ = 0;
};

}  // namespace host
