// Advances a compiled system one sample at a time: predict the port voltages,
// solve the device equations by Newton group by group (then jointly, then
// from the previous sample as a rescue), and commit the sample. Buffers are
// sized by set(); step() allocates nothing and never throws, so it can run on
// the audio thread.
#pragma once

#include <cstdint>
#include <limits>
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
    std::vector<double> x;       // history currents, branch order
    std::vector<double> v;       // port voltages
    std::vector<double> i;       // port currents of the latest device evaluation
    std::vector<double> vb;      // branch voltages of the last committed sample
    std::vector<double> p;       // linear prediction Zpb x + Zpu u of this sample
    std::vector<double> J;       // device Jacobian rows, 16 slots per port
    std::vector<double> A;       // Newton matrix scratch
    std::vector<double> d;       // Newton step scratch
    std::vector<double> res;     // residual v - r of the group being solved
    std::vector<double> r;       // p + Zpp i, kept current as currents change
    std::vector<double> iOld;    // currents before a group's latest evaluation
    std::vector<int> moved;      // ports whose current the latest evaluation changed
    std::vector<double> iMoved;  // and by how much
    std::vector<double> vLast;   // port voltages of the previous sample
    std::vector<double> vExt;    // this sample's extrapolated start
    std::vector<double> vSave;   // voltages before a line search
    std::vector<double> vAt;     // port voltages where each device was last evaluated
    bool guarding = false;       // the group solve about to start may take the guarded start
    bool joint = false;          // fresh Newton with line search (joint and rescue phases)
    std::vector<Dev> devs;
    DevFn fn = nullptr;
    BatchFn batch = nullptr;  // when set, evaluates the devices in place of fn
    LimFn lim = nullptr;      // junction limiting of predictions and Newton updates
    int maxIter = 12;
    int jointTries = 4;
    int sweeps = 6;
    double tol = 1e-5;      // volts
    // Per group (missing or 0: 1), its tolerance as a multiple of tol: a
    // stage with much of the amplifier's gain after it needs a finer one
    // than the output stage. The joint solves and the rescue keep tol.
    std::vector<double> tolScale;
    double stepMax = 30.0;  // volts per Newton update
    // Outside joint solves, a group's step limit grows by this factor after
    // every limited update whose residual fell by at least half of what the
    // linear model promised, and returns to stepMax when the residual rises:
    // an output transformer's swing of hundreds of volts a sample is nearly
    // linear, and a fixed limit crawls there (1: a fixed limit).
    double stepGrow = 1.0;
    // The most a grown step limit reaches, in volts: a step limit grown
    // without bound lets the rare sample whose model fails late wander off.
    double stepGrowMax = std::numeric_limits<double>::infinity();
    int iters = 0;  // Newton updates in the last sample
    int lastRounds = 0;
    int fails = 0;  // never reset here
    bool dense = true;
    bool lu = false;
    int luMin = 8;
    bool jointLS = false;
    bool luAlways = false;
    double ratio = 0.25;  // contraction a reused factorisation must keep up
    // A stored factorisation is reused only while the residual is within
    // this many volts: farther out the devices' slopes change from update to
    // update, and a chord step from stale factors costs more updates than
    // the factorisation it saves.
    double chordWithin = std::numeric_limits<double>::infinity();
    // In the first sweep a group whose predicted residual exceeds guard volts
    // also tries the previous solution and starts from the better one: the
    // extrapolation overshoots every sharp corner of a clipped waveform
    // (0: never).
    double guard = 0;
    // Per group, chosen in hindsight at the end of each sample: the next
    // sample starts the group from this sample's solution instead of the
    // extrapolation, and without the guard's second try, when this sample's
    // start residual exceeded guard and the solution came out nearer the
    // previous one than the extrapolation. Clipped hard, a waveform's flat
    // tops and sharp corners keep the held voltage the better start.
    bool pickStart = false;
    std::vector<uint8_t> fromLast;   // per group: this sample starts from vLast
    std::vector<uint8_t> wideStart;  // per group: this sample's start residual exceeded guard
    // Per group with stored factors, chosen in hindsight too: after a sample
    // whose start residual exceeded guard, and for as long as it lands nearer
    // the solution than the extrapolation, the next sample starts the group
    // from the linear prediction: the last solution moved by the step of the
    // group's last factors against this sample's p and the last currents.
    // Clipped hard, an output stage's linear part (the transformer ringing as
    // a tube cuts off) swings its ports by hundreds of volts a sample, which
    // no extrapolation follows and the devices' tangents carry.
    bool linearStart = false;
    std::vector<uint8_t> predicted;  // per group: this sample starts from the linear prediction
    std::vector<double> vPred;       // the linear prediction, at the ports of those groups
    // Stored-LU slots factorise only the rows of the Newton matrix whose
    // device currents respond to their voltages (a grid in cut-off does
    // not), through I - Z J = I - Z_R J_R and the Woodbury identity: an
    // m x m system for the m responsive ports instead of the slot's n.
    bool reduce = false;
    // Per group, in volts (missing or 0: off): a Newton update of the sweeps
    // whose every port moves less than this is the group's last, and the
    // currents take their linear change J d instead of a new evaluation of
    // the devices. What that leaves is second order in the step, as what the
    // update after it would have corrected is; the group's residual is then
    // zero to rounding, so the sweep's next check passes it.
    std::vector<double> finish;
    // Per port, in volts (missing or 0: its group's): a wider finish for a
    // port whose device is nearly linear in it over larger steps. It widens
    // only a finish its group has.
    std::vector<double> finishAt;
    double rescueStep = 10.0;  // stepMax of the rescue phase
    // A rescue counts as converged when it ends within tol, not only when a
    // further call starts there.
    bool rescueEnd = false;
    // A solve that starts on stored factors of the very Jacobian its group
    // was last evaluated at finishes on them too, while the step stays within
    // the finish's reach of that evaluation: it is the linear model the
    // group's last finish used, so a later sweep's small correction needs no
    // new evaluation and factorisation.
    bool chainFinish = false;
    std::vector<std::vector<double>> luStore;
    std::vector<std::vector<int>> luPiv;
    // Per slot: no stored factors, factors of an earlier Jacobian, or of the
    // one the group's devices were last evaluated at.
    enum : uint8_t { kNone, kEarlier, kAtEvaluation };
    std::vector<uint8_t> luOk;
    uint64_t nFact = 0;
    uint64_t nReuse = 0;
    std::vector<std::vector<int>> devsOf;  // per slot; the last slot holds every device
    std::vector<std::vector<int>> portsOf;
    std::vector<int> groupOf;  // devices beyond its end are in group 0
    std::vector<int> probes;   // capacitor indices
    std::vector<double> probeI;
    std::vector<double> buf;  // [x; u; i]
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
    // Reduced factorisations, per slot: Zpp's slot columns as rows (n x n),
    // each column's largest entry, and for the m responsive ports of the
    // stored factors their slot positions, the first slot column of their
    // device and its width, and their Jacobian rows (16 slots each) as
    // factorised.
    std::vector<std::vector<double>> zCol;
    std::vector<std::vector<double>> zMax;
    std::vector<std::vector<int>> redRow, redCol0, redW;
    std::vector<std::vector<double>> redJ;
    std::vector<int> redM;
    // Z_R of the last factorisation (n x n, its first m columns used) and the
    // responsive ports it was gathered for.
    std::vector<std::vector<double>> zRed;
    std::vector<std::vector<int>> redRowWas;
    std::vector<int> redMWas;
    std::vector<uint8_t> pairOf;  // per slot: one device of two ports
    std::vector<int> firstOf;     // per slot: its first port where its ports run consecutively, else -1
    bool jointStale = true;       // the joint slot's copies of Zpp still to be renewed

    // Takes a compiled system; state vectors survive when their sizes do,
    // the last sample's voltages with them.
    // Fill devs, fn and groupOf (and probes) first.
    void set(const Sys& s);
    // After sys was recompiled in place with the same sizes and devices:
    // renews what set derives from its values and clears the scratch as set
    // does, keeping the state; the last sample's voltages too, so that the
    // next start still extrapolates. Allocates nothing.
    void refresh();
    void step(const double* in, double* out);

    // The options of a tightly converged solve, the yardstick that faster
    // settings are measured against.
    void converge();
    // The solver as it was before junction limiting, the guarded start, the
    // longer rescue steps, the reduced factorisations, the linear finish and
    // its chaining, the growing step limit, the picked and predicted starts,
    // the confined reuse of stored factors and the groups' own tolerances, so
    // that engine refactorings can still be proven bit-identical on it.
    void legacy();

    double solveGroup(int slot);
    void evalGroup(int slot);
    // The tolerance a solve of the slot ends within, in volts.
    double tolOf(int slot) const;
    void buildA(int slot, double* dst);

    int groups() const { return portsOf.empty() ? 0 : static_cast<int>(portsOf.size()) - 1; }

private:
    // Zpp's slot copies and the slot's scratch, from sys.
    void renewSlot(std::size_t slot);
    void renewIfStale(int slot);
    void evalDev(int k);
    void evalAll();
    // Marks every stored factorisation as one of an earlier Jacobian.
    void factorsEarlier();
    void commit(double* out);
    void rescue();
    // Each group's start for the next sample, as described at pickStart and
    // linearStart.
    void pickStarts();
    // Moves the group to its linear prediction; false, leaving it, where the
    // prediction is not finite.
    bool predictStart(int slot);
    void guardStart(int slot, double m);
    // The residual a group solve starts from: m, or after the guarded start.
    double startAt(int slot, double m);
    double residual(int slot);
    // The scale that keeps every port's step within limit volts.
    double stepScale(int n, double limit) const;
    // The step limit after a limited update of scale taken: the residual went
    // from mPrev to m.
    double stepLimit(double limit, double taken, double mPrev, double m) const;
    // v += scale d over the slot's ports, then junction limiting.
    void move(int slot, double scale);
    void lineSearch(int slot, double m, double scale);
    // Ends the group's solve with the step d as described at finish; false
    // when the step is too large for it.
    bool finishLinear(int slot, int n);
    // Whether every port of v + d stays within the group's finish of where
    // its device was last evaluated.
    bool withinFinish(int slot) const;
    // Whether the group stands where its devices were last evaluated.
    bool atEvaluation(int slot) const;
    // The Newton step d for the residual res; false when the matrix is singular.
    bool stepAny(int slot, int n);
    bool stepPair(int slot);  // the same for a slot of one two-port device
    double solveFresh(int slot);
    double solveStored(int slot);
    bool factorReduced(int slot);
    void stepReduced(int slot);
};

}  // namespace dk
