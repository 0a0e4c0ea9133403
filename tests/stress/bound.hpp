// The largest output magnitude the plug-in can produce, whatever its input
// and parameters: the amplifier mutes any sample of 10 full scale or more
// (its divergence guard), and the output level adds at most +24 dB on top.
// Fades and the level glide only scale down from there.
#pragma once

#include <cmath>

namespace stress {

inline constexpr double AMP_LIMIT = 10.0;
inline constexpr double MAX_OUT_GAIN = 15.848931924611133;  // 10^(24/20)
// One float step of slack: the guarded sample is stored as float before the gain.
inline constexpr double OUT_BOUND = AMP_LIMIT * MAX_OUT_GAIN * (1 + 1e-6);

inline bool safe(double x) { return std::isfinite(x) && std::fabs(x) <= OUT_BOUND; }

}  // namespace stress
