// Long-term spectrum of an audio file: Hann-windowed FFT frames, 50 %
// overlap, power averaged over the whole file and summed in fractional-octave
// bands, as a real-time analyser shows it.
#pragma once

#include <complex>
#include <string>
#include <vector>

namespace kplot {

// In-place radix-2 FFT; x.size() must be a power of two.
void fft(std::vector<std::complex<double>>& x);

// Reads a sound file and mixes its channels to one.
bool readMono(const std::string& path, std::vector<double>& x, double& rate, std::string& error);

// Average power per bin of frames of n samples (bins 0 .. n/2), scaled so that
// a full-scale sine reads 1 in its peak bin.
std::vector<double> averagePower(const std::vector<double>& x, size_t n);

// Band levels in dB, a full-scale sine reading 0: the power within the given
// fraction of an octave around each frequency in hz; bins are rate / n apart.
std::vector<double> bandDb(const std::vector<double>& power, double rate, size_t n, const std::vector<double>& hz,
                           double octaves);

}  // namespace kplot
