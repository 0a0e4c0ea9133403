// The oversampling factor: the one chosen with "Oversampling" and the one
// that runs, which keeps the amplifier's internal rate at or below 384 kHz
// (beyond that the network's own discretisation is far below hearing, and the
// cost would only grow). Plain header, so that the editor and the tools can
// say which factor runs without the CLAP layer.
#pragma once

#include <cmath>

namespace osf {

inline constexpr double MAX_RATE = 384000;
inline constexpr int CHOICES = 4;  // 1x, 2x, 4x, 8x

// [any] The factor a parameter value chooses: 0..3 give 1, 2, 4, 8.
// Rounded as every stepped parameter is, so the value text and the factor agree.
inline int chosen(double v) {
    if (v != v) return 1;
    v = v < 0 ? 0 : v > CHOICES - 1 ? CHOICES - 1 : v;
    return 1 << int(std::lround(v));
}

// [any] The factor that runs at a host rate: the chosen one, halved while it
// would take the internal rate above MAX_RATE (a little slack for rates
// stated inexactly), never below 1.
inline int running(int factor, double rate) {
    int m = factor < 1 ? 1 : factor;
    while (m > 1 && rate * m > MAX_RATE * 1.0001) m /= 2;
    return m;
}

}  // namespace osf
