/*
 * Turns a recording into a smoothed spectrum in decibels. A file is mixed down to one channel, cut
 * into overlapping windowed frames whose power is averaged bin by bin, and the bins are gathered
 * into bands around the requested frequencies. Averaging and smoothing must be given the same n,
 * because the bin width is derived from it.
 */
#include "spectrum.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace kplot {

// Works in place and needs a power-of-two length. The first loop sorts into bit-reversed order by
// counting j from its top bit down: for n = 8, i = 1, 2, 3 give j = 4, 2, 6. Testing i < j swaps
// each pair once; otherwise the second visit would undo the first.
void fft(std::vector<std::complex<double>>& x) {
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> a = x[i + k], b = x[i + k + len / 2] * wk;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
                wk *= w;
            }
        }
    }
}

bool readMono(const std::string& path, std::vector<double>& x, double& rate, std::string& error) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    std::vector<double> frames(static_cast<size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_double(f, frames.data(), info.frames);
    sf_close(f);
    if (got != info.frames || info.channels < 1) {
        error = "cannot read " + path + ": the file ends early";
        return false;
    }
    rate = info.samplerate;
    x.assign(static_cast<size_t>(info.frames), 0.0);
    for (size_t k = 0; k < x.size(); ++k)
        for (int c = 0; c < info.channels; ++c) x[k] += frames[k * info.channels + c] / info.channels;
    return true;
}

std::vector<double> averagePower(const std::vector<double>& x, size_t n) {
    std::vector<double> win(n), power(n / 2 + 1, 0.0);
    for (size_t k = 0; k < n; ++k) win[k] = 0.5 - 0.5 * std::cos(2 * M_PI * double(k) / double(n));
    // A full-scale sine's peak bin under a Hann window has magnitude n / 4.
    const double scale = 16.0 / (double(n) * double(n));
    std::vector<std::complex<double>> buf(n);
    size_t frames = 0;
    // Frames advance by half a window, so 2048 samples with n = 1024 give three, and a remainder
    // too short for a window is dropped. Input shorter than n leaves the bins at zero, which
    // smoothedDb shows as -200 dB.
    for (size_t start = 0; start + n <= x.size(); start += n / 2) {
        for (size_t k = 0; k < n; ++k) buf[k] = x[start + k] * win[k];
        fft(buf);
        for (size_t k = 0; k <= n / 2; ++k) power[k] += std::norm(buf[k]) * scale;
        ++frames;
    }
    if (frames)
        for (double& p : power) p /= double(frames);
    return power;
}

std::vector<double> smoothedDb(const std::vector<double>& power, double rate, size_t n, const std::vector<double>& hz,
                               double octaves) {
    const double binHz = rate / double(n), half = std::pow(2.0, octaves / 2);
    const double last = double(power.size() - 1);
    std::vector<double> db(hz.size());
    for (size_t i = 0; i < hz.size(); ++i) {
        // At 48 kHz with n = 4096 and a third of an octave, 1000 Hz spans bins 76.0 to 95.8 and
        // averages 77 to 95. 20 Hz spans 1.5 to 1.9, holds no whole bin and is interpolated.
        const double lo = std::min(last, hz[i] / half / binHz), hi = std::min(last, hz[i] * half / binHz);
        double p = 0;
        if (std::floor(hi) - std::ceil(lo) < 1) {
            // A band narrower than two bins: interpolate, or the low end turns into steps.
            const double at = std::min(last, hz[i] / binHz);
            // Stopping at the last bin but one keeps k + 1 inside power.
            const size_t k = std::min(power.size() - 2, size_t(at));
            p = power[k] + (power[k + 1] - power[k]) * (at - double(k));
        } else {
            const size_t a = size_t(std::ceil(lo)), b = size_t(std::floor(hi));
            for (size_t k = a; k <= b; ++k) p += power[k];
            p /= double(b - a + 1);
        }
        db[i] = 10 * std::log10(std::max(p, 1e-20));
    }
    return db;
}

}  // namespace kplot
