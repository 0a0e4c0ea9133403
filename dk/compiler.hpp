// Nodal discrete-K compilation: capacitors and coupled windings become
// trapezoidal companion conductances with history currents, the nodal matrix G
// is inverted once, and the voltages the runner needs become linear maps of
// the history currents, the inputs and the port currents.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "dk/mat.hpp"
#include "dk/net.hpp"
#include "dk/sys.hpp"

namespace dk {

using Branches = std::vector<std::pair<int, int>>;

// Fills the sizes, T, gc, gam and cplAt of a freshly zeroed sys, the branch
// list and G (n x n). Returns false when an inductance matrix cannot be
// inverted; its companion matrix is then left at zero.
bool compileHead(const Net& net, double fs, Sys& sys, Branches& br, Mat& G);

// Given Z = G^-1: builds the nine maps, finishes sys and sets ok.
void compileTail(const Net& net, Sys& sys, const Branches& br, const Mat& Z);

// Compiles with a cache of the last inverse: when only resistor values moved
// (a pot turned), the maps are corrected by a low-rank product instead of
// inverting again, which keeps knob glides on the audio thread cheap. The
// correction is taken from the last full inversion, not from the previous
// compilation, so however long a knob glides no rounding accumulates.
struct Compiler {
    Net last;       // network of the last full inversion, with the values it had then
    Mat zinv;       // G^-1 of last
    Mat held[9];    // the nine maps of last, in Sys order (Zbb, Zbu, ... Zop)
    double fs = 0;  // sample rate of last
    bool valid = false;
    int maxChg = 12;  // more resistors changed from last than this cost more than inverting
    uint64_t nFull = 0;
    uint64_t nInc = 0;
    // Work storage of recompile, sized by prepare so that a knob glide on the
    // audio thread allocates nothing.
    Branches br, pt, ot;
    Mat g;     // nodal matrix of a full inversion
    Mat work;  // inversion scratch
    Mat zpad;  // G^-1 behind a zero row and column
    Mat zw;    // G^-1 W behind a zero row
    // The correction's, for up to maxChg resistors changed from last: their
    // indices and conductance changes; G^-1 of last times their incidence,
    // as columns and as rows, each behind a zero for ground; the small system
    // I + D U' G^-1 U, factored, with its pivots; the column factors, and one
    // row's factors. Of fixed sizes, which a copy keeps.
    int nChg = 0;
    std::vector<int> chg, piv;
    std::vector<double> dg, small, rowf;
    Mat ycol, yrow, colf;

    Sys compile(const Net& net, double fs);
    // Sizes the work storage for networks of sys's sizes, and reserves sys's
    // sparse maps for every entry they could hold.
    void prepare(Sys& sys);
    // Compiles net into sys in place, where net differs from the network sys
    // was last compiled from (at this compiler's rate) only in the values of
    // the resistors at the ascending indices moved. Takes the same
    // incremental or full path as compile and yields the same maps; after
    // prepare it allocates nothing unless a map gains entries beyond its
    // capacity. False when the network cannot be compiled (sys untouched but
    // for a full inversion's failure, which leaves it unusable: compile anew).
    bool recompile(const Net& net, const std::vector<int>& moved, Sys& sys);
    // The same when the resistors and outputs may also have moved between
    // nodes (last's lists must already have net's lengths): always the full
    // inversion, as compile takes it for a new topology.
    bool recompileAll(const Net& net, Sys& sys);
    // True when b differs from a at most in resistor values.
    static bool sameTopo(const Net& a, const Net& b);
    // True when a and b have the same nodes count, capacitors, sources,
    // ports, controlled sources and windings: all but resistors and outputs.
    static bool sameFrame(const Net& a, const Net& b);
    // True when a and b have their resistors and outputs between the same nodes.
    static bool samePairs(const Net& a, const Net& b);

private:
    bool refill(const Net& net, const std::vector<int>* moved, Sys& sys);
};

}  // namespace dk
