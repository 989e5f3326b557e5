// Channel 2 of the programmable interval timer and the speaker gate at port
// 61h: what the PC speaker plays, as a divisor of the 1193181 Hz timer clock.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace machine {

inline constexpr std::uint32_t kTimerHz = 1193181;

class Speaker {
 public:
  void WriteControl(Byte value);
  void WriteCounter(Byte value);
  void WriteGate(Byte value) { gate_ = value; }
  Byte Gate() const { return gate_; }

  // The divisor that sounds, or 0 for silence. A count of 0 means 65536.
  std::uint32_t Playing() const {
    if ((gate_ & 0x03) != 0x03 || !loaded_) return 0;
    return count_ == 0 ? 65536u : count_;
  }

 private:
  enum class Access { Latch, LowOnly, HighOnly, LowThenHigh };
  Byte gate_ = 0;
  Access access_ = Access::LowThenHigh;
  bool loaded_ = false;
  bool high_next_ = false;
  Byte low_ = 0;
  Word count_ = 0;
};

}  // namespace machine
