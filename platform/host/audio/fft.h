// A radix-2 fast Fourier transform, for building band-limited wavetables and
// for measuring spectra.
#pragma once

#include <complex>
#include <span>

namespace host {

// In place; the size must be a power of two. inverse: the unscaled inverse.
void Fft(std::span<std::complex<double>> data, bool inverse);

}  // namespace host
