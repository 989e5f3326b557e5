// The latest of the values one thread puts and another takes, without a lock
// or a wait on either side: three slots, one the writer's, one the reader's
// and one between them that each swaps its own with.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace host {

template <typename T>
class LatestValue {
 public:
  // The writer: true when the value put before was never taken, and so is
  // replaced by this one.
  bool Put(const T& value) {
    slots_[back_] = value;
    const std::uint8_t previous = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel);
    back_ = previous & kSlot;
    return (previous & kFresh) != 0;
  }
  // The writer: whether a value put waits to be taken.
  bool Waiting() const { return (middle_.load(std::memory_order_acquire) & kFresh) != 0; }

  // The reader: the latest value put since the last one taken.
  std::optional<T> Take() {
    if ((middle_.load(std::memory_order_acquire) & kFresh) == 0) return std::nullopt;
    front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kSlot;
    return slots_[front_];
  }

 private:
  static constexpr std::uint8_t kSlot = 3;
  static constexpr std::uint8_t kFresh = 4;
  static_assert(std::atomic<std::uint8_t>::is_always_lock_free);

  std::array<T, 3> slots_{};
  std::atomic<std::uint8_t> middle_{1};
  std::uint8_t back_ = 0;   // the writer's slot
  std::uint8_t front_ = 2;  // the reader's slot
};

}  // namespace host
