// Channel 2 of the interval timer, as far as the speaker hears it.
#include "platform/machine/speaker.h"

namespace machine {

void Speaker::WriteControl(Byte value) {
  if ((value >> 6) != 2) return;  // another channel
  const auto access = Access((value >> 4) & 3);
  if (access == Access::Latch) return;
  // A new mode stops the counter until a whole count is written.
  access_ = access;
  loaded_ = false;
  high_next_ = access_ == Access::HighOnly;
}

void Speaker::WriteCounter(Byte value) {
  switch (access_) {
    case Access::Latch: return;
    case Access::LowOnly:
      count_ = value;
      loaded_ = true;
      return;
    case Access::HighOnly:
      count_ = Word(value << 8);
      loaded_ = true;
      return;
    case Access::LowThenHigh:
      if (!high_next_) {
        low_ = value;
        high_next_ = true;
      } else {
        count_ = Word(low_ | (value << 8));
        loaded_ = true;
        high_next_ = false;
      }
      return;
  }
}

}  // namespace machine
