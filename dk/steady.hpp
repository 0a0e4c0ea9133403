// The resting state of a network, found directly instead of by running it:
// with the inputs held, the discrete-time system stays put exactly when every
// capacitor carries no current and every coupled winding sees no voltage, so
// its fixed point is the DC solution of the network with capacitors open and
// windings shorted, the winding currents being unknowns. Slow modes (a grid
// leak bootstrapped to seconds) make waiting for that point unaffordable.
// Also: moving a running state from one sample rate to another.
#pragma once

#include <vector>

#include "dk/net.hpp"
#include "dk/runner.hpp"

namespace dk {

struct Dc {
    std::vector<double> V;   // node voltages, entry 0 is ground
    std::vector<double> iw;  // winding currents a to b, in branch order (coupled sets, windings)
    int iters = 0;           // Newton updates spent, continuation included
    bool ok = false;
};

// DC solution of net for inputs u, starting Newton from the node voltages in
// guess (missing entries start at 0 V). Damped Newton first; when it stalls,
// the inputs are stepped up from zero. Hysteresis devices (dyn) are
// evaluated at their held flux. A node no resistive path pins keeps its guess.
Dc dcSolve(const Net& net, const std::vector<Dev>& devs, DevFn fn, const std::vector<double>& u,
           const std::vector<double>& guess);

// Puts runner r (compiled from net, devs and fn set) at rest at dc: history
// currents of stationary capacitors and windings, port voltages and currents,
// device Jacobian rows and the branch voltages of a committed sample. The flux
// of a hysteresis device across a path of windings is made the flux linkage
// of those windings, as it would be after running there from rest.
void restAt(Runner& r, const Net& net, const Dc& dc);

// Flux linkage across port p along a path of windings carrying the currents
// iw (branch order); false, flux untouched, when no such path joins its nodes.
bool linkage(const Net& net, const std::vector<double>& iw, const Net::Port& p, double& flux);

// Runner r at the DC operating point for inputs u, from the guess; the flux
// of hysteresis devices and the solution are iterated to agree. False, with r
// untouched, when no solution was found.
bool toRest(Runner& r, const Net& net, const std::vector<double>& u, const std::vector<double>& guess);

// Carries the physical state of from (the same network compiled at another
// rate) onto to: capacitor voltages and currents, winding currents and the
// devices' hysteresis states are kept; the history currents are recomputed
// for to's companion conductances. Both runners must have been set.
void carry(const Runner& from, Runner& to);

}  // namespace dk
