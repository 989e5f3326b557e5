// Iterative Cooley-Tukey.
#include "platform/host/audio/fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace host {

namespace {

// The textbook product: std::complex's operator* checks for infinities and
// NaNs through a library call, which made the transform three times slower;
// for finite values the result is the same, bit for bit.
std::complex<double> Times(std::complex<double> a, std::complex<double> b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

}  // namespace

void Fft(std::span<std::complex<double>> data, FftDirection direction) {
  const std::size_t n = data.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const double angle =
        2 * std::numbers::pi / double(length) * (direction == FftDirection::Inverse ? 1 : -1);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t start = 0; start < n; start += length) {
      std::complex<double> w(1);
      for (std::size_t k = 0; k < length / 2; ++k) {
        const std::complex<double> a = data[start + k];
        const std::complex<double> b = Times(data[start + k + length / 2], w);
        data[start + k] = a + b;
        data[start + k + length / 2] = a - b;
        w = Times(w, step);
      }
    }
  }
}

}  // namespace host
