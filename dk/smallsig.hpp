// Analyses of a network outside the per-sample loop: the small-signal
// transfer at one frequency with the devices linearised, and the node
// voltages behind a runner's state. Both allocate and solve full-size dense
// systems: for background threads, initialisation and the editor's plot.
#pragma once

#include <complex>
#include <utility>
#include <vector>

#include "dk/net.hpp"

namespace dk {

// V(outA) - V(outB) for 1 V on every source of the given input (the other
// sources at 0 V behind their resistance), at f Hz. blocks[j] = (first port,
// count) of device j and jac[j] its count x count Jacobian, row-major.
std::complex<double> acResponse(const Net& net, const std::vector<std::vector<double>>& jac,
                                const std::vector<std::pair<int, int>>& blocks, double f, int input, int outA,
                                int outB);

// Voltage of every node (entry 0 is ground) of the discrete-time system at fs
// for history currents x, inputs u and port currents i as a runner holds
// them. A singular network gives all zeros.
std::vector<double> nodeVoltages(const Net& net, double fs, const std::vector<double>& x,
                                 const std::vector<double>& u, const std::vector<double>& i);

}  // namespace dk
