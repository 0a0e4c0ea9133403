// Advances a compiled system one sample at a time: predict the port voltages,
// solve the device equations by Newton group by group (then jointly, then
// from the previous sample as a rescue), and commit the sample. Buffers are
// sized by set(); step() allocates nothing and never throws, so it can run on
// the audio thread.
#pragma once

#include <cstdint>
#include <vector>

#include "dk/net.hpp"
#include "dk/sys.hpp"

namespace dk {

struct Runner {
    struct Blk {
        int port0 = 0;
        int np = 0;
    };

    Sys sys;
    std::vector<double> x;      // history currents, branch order
    std::vector<double> v;      // port voltages
    std::vector<double> i;      // port currents of the latest device evaluation
    std::vector<double> vb;     // branch voltages of the last committed sample
    std::vector<double> p;      // linear prediction Zpb x + Zpu u of this sample
    std::vector<double> J;      // device Jacobian rows, 16 slots per port
    std::vector<double> A;      // Newton matrix scratch
    std::vector<double> d;      // Newton step scratch
    std::vector<double> res;    // residual v - r of the group being solved
    std::vector<double> r;      // p + Zpp i, kept current as currents change
    std::vector<double> iOld;   // currents before a group's latest evaluation
    std::vector<int> moved;     // ports whose current the latest evaluation changed
    std::vector<double> iMoved; // and by how much
    std::vector<double> vLast;  // port voltages of the previous sample
    std::vector<double> vSave;  // voltages before a line search
    bool joint = false;         // fresh Newton with line search (joint and rescue phases)
    std::vector<Dev> devs;
    DevFn fn = nullptr;
    int maxIter = 12;
    int jointTries = 4;
    int sweeps = 6;
    double tol = 1e-5;     // volts
    double stepMax = 30.0; // volts per Newton update
    int iters = 0;         // Newton updates in the last sample
    int lastRounds = 0;
    int fails = 0;         // never reset here
    bool dense = true;
    bool lu = false;
    int luMin = 8;
    bool jointLS = false;
    bool luAlways = false;
    double ratio = 0.25;   // contraction a reused factorisation must keep up
    std::vector<std::vector<double>> luStore;
    std::vector<std::vector<int>> luPiv;
    std::vector<uint8_t> luOk;
    uint64_t nFact = 0;
    uint64_t nReuse = 0;
    std::vector<std::vector<int>> devsOf;   // per slot; the last slot holds every device
    std::vector<std::vector<int>> portsOf;
    std::vector<int> groupOf;  // devices beyond its end are in group 0
    std::vector<int> probes;   // capacitor indices
    std::vector<double> probeI;
    std::vector<double> buf;   // [x; u; i]
    std::vector<double> tmp;
    std::vector<std::vector<Blk>> blks;
    std::vector<int> dynDevs;
    // Per slot, Zpp restricted to the slot's ports in slot order (n x n), so
    // that assembling a Newton matrix reads contiguous rows.
    std::vector<std::vector<double>> zSlot;
    // Per slot whose blocks are at most assemble::kMaxWidth ports wide, K =
    // the widest block and Zpp spread for assemble::build (K n x n); K = 0
    // and empty for the others, which assemble block by block.
    std::vector<int> spreadK;
    std::vector<std::vector<double>> zSpread;
    // Per such slot, the Jacobian factors for assemble::build (K x n, the
    // padding stays +0) and where each real one comes from: pairs of an
    // index into them and an index into J.
    std::vector<std::vector<double>> jSpread;
    std::vector<std::vector<int>> jFrom;

    // Takes a compiled system; state vectors survive when their sizes do.
    // Fill devs, fn and groupOf (and probes) first.
    void set(const Sys& s);
    // After sys was recompiled in place with the same sizes and devices:
    // renews what set derives from its values and clears the scratch as set
    // does, keeping the state. Allocates nothing.
    void refresh();
    void step(const double* in, double* out);

    double solveGroup(int slot);
    void evalGroup(int slot);
    void buildA(int slot, double* dst);

    int groups() const { return portsOf.empty() ? 0 : static_cast<int>(portsOf.size()) - 1; }

private:
    void evalDev(int k);
    void evalAll();
    void commit(double* out);
    void rescue();
    double residual(const std::vector<int>& q);
    double stepScale(int n) const;
    void lineSearch(int slot, double m, double scale);
    double solveFresh(int slot);
    double solveStored(int slot);
};

}  // namespace dk
