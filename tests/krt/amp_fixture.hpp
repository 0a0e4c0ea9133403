// Settled amplifiers are expensive to build (seconds of simulated settling),
// so the tests share one per configuration and copy it.
#pragma once

#include <cmath>
#include <map>
#include <vector>

#include "krt/amp.hpp"

namespace krttest {

inline const krt::Amp& settledAmp(int supply, double fs = 48000.0) {
    static std::map<std::pair<int, double>, krt::Amp> cache;
    auto key = std::make_pair(supply, fs);
    auto it = cache.find(key);
    if (it == cache.end()) {
        krt::Setting s;
        s.supply = supply;
        krt::Amp a;
        a.init(fs, 1, krt::Parts(), s, nullptr);
        it = cache.emplace(key, std::move(a)).first;
    }
    return it->second;
}

// Amplitude and phase of the component at f in x (least squares over whole periods).
inline double toneAmplitude(const std::vector<float>& x, size_t from, double f, double fs) {
    double period = fs / f;
    size_t n = x.size() - from;
    n = static_cast<size_t>(std::floor(static_cast<double>(n) / period) * period);
    double c = 0, s = 0;
    for (size_t k = 0; k < n; ++k) {
        double ph = 2 * M_PI * f * static_cast<double>(from + k) / fs;
        c += x[from + k] * std::cos(ph);
        s += x[from + k] * std::sin(ph);
    }
    return 2 * std::hypot(c, s) / static_cast<double>(n);
}

}  // namespace krttest
