// The BIOS keyboard buffer: keys as (character, scan code) pairs, and the
// flag that Ctrl-Break raises.
#pragma once

#include <deque>
#include <optional>

#include "platform/platform.h"

namespace machine {

struct PcKey {
  Byte ch = 0;
  Byte scan = 0;
  friend bool operator==(const PcKey&, const PcKey&) = default;
};

inline constexpr PcKey kBreakKey{0, 0};

class Keyboard {
 public:
  // The BIOS buffer holds 16 words and keeps one free to tell full from empty.
  static constexpr std::size_t kCapacity = 15;

  // A key typed when the buffer is full is lost, as on the PC.
  void Type(PcKey key) {
    if (keys_.size() < kCapacity) keys_.push_back(key);
  }
  void Break() {
    Type(kBreakKey);
    break_pending_ = true;
  }
  bool Empty() const { return keys_.empty(); }
  std::optional<PcKey> Take() {
    if (keys_.empty()) return std::nullopt;
    const PcKey key = keys_.front();
    keys_.pop_front();
    return key;
  }
  void Drop() { keys_.clear(); }
  bool BreakPending() const { return break_pending_; }
  void ClearBreak() { break_pending_ = false; }

 private:
  std::deque<PcKey> keys_;
  bool break_pending_ = false;
};

}  // namespace machine
