// A single-producer, single-consumer queue without locks: the program's thread
// hands speaker events to the audio callback.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>

namespace host {

template <typename T, std::size_t Capacity>
class SpscQueue {
 public:
  bool Push(const T& value) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t next = (tail + 1) % Capacity;
    if (next == head_.load(std::memory_order_acquire)) return false;
    items_[tail] = value;
    tail_.store(next, std::memory_order_release);
    return true;
  }
  std::optional<T> Pop() {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
    T value = items_[head];
    head_.store((head + 1) % Capacity, std::memory_order_release);
    return value;
  }

 private:
  std::array<T, Capacity> items_{};
  std::atomic<std::size_t> head_{0};
  std::atomic<std::size_t> tail_{0};
};

}  // namespace host
