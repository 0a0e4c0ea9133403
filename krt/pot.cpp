#include "krt/pot.hpp"

#include <algorithm>
#include <cmath>

namespace krt {

PotLegs potLegs(double ohms, double pos) { return {std::max(1.0, (1.0 - pos) * ohms), std::max(1.0, pos * ohms)}; }

double aPotPos(double x, int taper) {
    if (x <= 0) return 0.0;
    if (x >= 1) return 1.0;
    if (taper == 2) return x;
    // (b^x - 1)/(b - 1) passes through p at x = 0.5 for b = (1/p - 1)^2.
    const double b = taper == 1 ? 81.0 : 32.111111111111114;
    return (std::pow(b, x) - 1.0) / (b - 1.0);
}

}  // namespace krt
