// A radix-2 fast Fourier transform, for building band-limited wavetables and
// for measuring spectra.
#pragma once

#include <complex>
#include <span>

namespace host {

enum class FftDirection { Forward, Inverse };

// In place; the size must be a power of two. The inverse is not scaled.
void Fft(std::span<std::complex<double>> data, FftDirection direction);

}  // namespace host
