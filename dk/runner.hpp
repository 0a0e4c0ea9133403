// Advances a compiled system one sample at a time: predict the port voltages,
// solve the device equations by Newton group by group (then jointly, then
// from the previous sample as a rescue), and commit the sample. Buffers are
// sized by set(); step() allocates nothing and never throws, so it can run on
// the audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dk/net.hpp"
#include "dk/options.hpp"
#include "dk/sys.hpp"

namespace dk {

struct Runner {
    struct Blk {
        int port0 = 0;
        int np = 0;
    };

    Options opt;

    // The network and its devices: fill devs, fn (and batch and lim where
    // the devices have them), groupOf and probes before set.
    Sys sys;
    std::vector<Dev> devs;
    DevFn fn = nullptr;
    BatchFn batch = nullptr;   // when set, evaluates the devices in place of fn
    LimFn lim = nullptr;       // junction limiting of predictions and Newton updates
    std::vector<int> groupOf;  // devices beyond its end are in group 0
    std::vector<int> probes;   // capacitor indices
    std::vector<double> probeI;

    // State: what the committed samples leave for the next one. Outside the
    // engine it is read here and written through the operations below.
    // History currents, branch order. Between samples run in modal
    // coordinates (inModal) the state is xm and xPhys is stale until
    // physical(); history() reads them either way.
    std::vector<double> xPhys;
    std::vector<double> v;      // port voltages
    std::vector<double> i;      // port currents of the latest device evaluation
    std::vector<double> vb;     // branch voltages of the last committed sample
    std::vector<double> J;      // device Jacobian rows, kJacStride slots per port
    std::vector<double> vLast;  // port voltages of the previous sample
    // And of the one before. Whatever writes v or vLast sets it to
    // 2 vLast - v, which turns the next parabola into the line.
    std::vector<double> vLast2;
    std::vector<double> r;           // p + Zpp i, kept current as currents change
    std::vector<double> vAt;         // port voltages where each device was last evaluated
    std::vector<uint8_t> fromLast;   // per group: this sample starts from vLast
    std::vector<uint8_t> wideStart;  // per group: this sample's start residual exceeded guard
    std::vector<uint8_t> predicted;  // per group: this sample starts from the linear prediction
    std::vector<double> vPred;       // the linear prediction, at the ports of those groups
    std::vector<std::vector<double>> luStore;
    std::vector<std::vector<int>> luPiv;
    // Per slot: no stored factors, factors of an earlier Jacobian, or of the
    // one the group's devices were last evaluated at.
    enum : uint8_t { kNone, kEarlier, kAtEvaluation };
    std::vector<uint8_t> luOk;

    // The modal state: xm with x = zT xm, zT the system's Tm when xm was
    // entered (a recompile in place may since have overwritten the system's).
    std::vector<double> xm, zT;
    bool inModal = false;
    bool vbStale = false;      // vb still to be formed from the last modal sample
    std::vector<double> zw;    // Ti D [Zbu Zbp] [u; i] of the sample
    std::vector<double> pbuf;  // [x; u; i] of the last modal sample, for vb

    // Counts.
    int iters = 0;  // Newton updates in the last sample
    int lastRounds = 0;
    int fails = 0;  // never reset here
    uint64_t nFact = 0;
    uint64_t nReuse = 0;
    // Per slot (the joint one last), never reset here: where the solves'
    // work goes, for studies of the solver's cost.
    struct Work {
        uint64_t updates = 0;   // Newton updates, the linear finishes among them
        uint64_t facts = 0;     // fresh linear solves: factorisations, pair solves
        uint64_t evals = 0;     // evaluations of the slot's devices
        uint64_t finishes = 0;  // updates that ended linearly
    };
    std::vector<Work> work;
    uint64_t nJoint = 0;   // samples that reached the joint solves
    uint64_t nRescue = 0;  // and the rescue

    // Scratch of one sample's solve.
    bool guarding = false;    // the group solve about to start may take the guarded start
    bool rechecking = false;  // and is a later sweep's check of a group but the last
    // Counts the changes of any group's voltages or currents; per group, the
    // count at which its solve last ended with its residual checked within
    // tolerance. A sweep passes a group that nothing has touched since.
    uint64_t changes = 1;
    std::vector<uint64_t> cleanAt;
    bool joint = false;          // fresh Newton with line search (joint and rescue phases)
    std::vector<double> p;       // linear prediction Zpb x + Zpu u of this sample
    std::vector<double> A;       // Newton matrix scratch
    std::vector<double> d;       // Newton step scratch
    std::vector<double> res;     // residual v - r of the group being solved
    std::vector<double> iOld;    // currents before a group's latest evaluation
    std::vector<int> moved;      // ports whose current the latest evaluation changed
    std::vector<double> iMoved;  // and by how much
    std::vector<double> vExt;    // this sample's extrapolated start
    std::vector<double> vSave;   // voltages before a line search
    std::vector<double> buf;     // [x; u; i]
    std::vector<double> tmp;
    std::vector<double> iKeep, jKeep;  // currents and Jacobian rows of a guarded start

    // Derived by set and refresh from the system and the groups.
    std::vector<std::vector<int>> devsOf;  // per slot; the last slot holds every device
    std::vector<std::vector<int>> portsOf;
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
    // device and its width, and their Jacobian rows (kJacStride slots each)
    // as factorised.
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
    // Per slot: its stored factors are the reduced matrix's explicit inverse
    // (gauss_jordan.hpp), column b at kMaxSize b, and Z_R is gathered for it.
    std::vector<uint8_t> redInv;
    std::vector<uint8_t> pairOf;  // per slot: one device of two ports
    std::vector<int> firstOf;     // per slot: its first port where its ports run consecutively, else -1
    bool jointStale = true;       // the joint slot's copies of Zpp still to be renewed
    // Per slot, in slot order, how far each port may move from where its
    // device was last evaluated for the slot's linear finish (+inf for a
    // device with memory), gathered from the options when the slot first
    // needs them; empty where the slot has no finish.
    std::vector<std::vector<double>> reach;
    std::vector<uint8_t> reachNow;  // per slot: reach holds the current options'
    // The finishes reach was gathered under, bit for bit: reach outlives the
    // sample while opt's finishes still equal them (reachKept), since they
    // change only where something writes opt. set, refresh and a solveGroup
    // from outside start it over. Their room is sized, not reserved, so that
    // a copy of the runner (every amplifier is one of a settled prototype)
    // keeps it; the first reachFinishN and reachFinishAtN entries are used.
    std::vector<double> reachFinish, reachFinishAt;
    std::size_t reachFinishN = 0, reachFinishAtN = 0;
    bool reachKept = false;

    // Takes a compiled system; state vectors survive when their sizes do,
    // the last sample's voltages with them.
    // Fill devs, fn and groupOf (and probes) first.
    void set(const Sys& s);
    // After sys was recompiled in place with the same sizes and devices:
    // renews what set derives from its values and clears the scratch as set
    // does, keeping the state; the last sample's voltages too, so that the
    // next start still extrapolates. Allocates nothing.
    void refresh();
    void step(const double* in, double* out) { step(in, out, sys.nout); }
    // The same giving only the first outs outputs, for a caller that plays
    // one of them (beyond nout, a failed system's silence only).
    void step(const double* in, double* out, int outs);

    // Named writes of the state, for code that puts the network somewhere
    // (an operating point, a settled snapshot) between samples.
    // Ports at vPort (one entry per port, fewer: the first ones) with no
    // motion for the next start to extrapolate.
    void placePorts(const std::vector<double>& vPort);
    // Port k and its last sample's voltage moved by dv.
    void shiftPort(int k, double dv);
    // Branch b's history current, and the branch voltage its committed sample left.
    void setHistory(int b, double xb) {
        physical();
        xPhys[static_cast<std::size_t>(b)] = xb;
    }
    // The history currents as the last committed sample left them.
    std::vector<double> history() const {
        std::vector<double> h = xPhys;
        physicalInto(h, nullptr);
        return h;
    }
    // x and vb brought up to date where the state runs modal, which it then
    // no longer does until the next sample: for code that reads them.
    void physical();
    // The same into copies (vb where vbo is given), leaving the runner as it is.
    void physicalInto(std::vector<double>& xo, std::vector<double>* vbo) const;
    void setBranch(int b, double xb, double vbb);
    // The device Jacobian rows (kJacStride slots per port) a sample left.
    void setJacobian(const std::vector<double>& rows) { J = rows; }
    // Every device evaluated with fn where the ports stand, into i and J,
    // as a committed sample leaves them.
    void evalAt();
    // The state a sample boundary holds (with the devices' own, which live in
    // devs), to be put back by resume.
    struct Held {
        std::vector<double> x, vb, v, vLast, i;
    };
    Held held() const {
        Held h{xPhys, vb, v, vLast, i};
        physicalInto(h.x, &h.vb);
        return h;
    }
    void resume(const Held& h);
    // The history two samples back that continues the last sample's motion
    // in a line: after a write of v or vLast.
    void lineHistory();

    // Newton on one slot (a group, or groups() for the joint one) within the
    // options' update cap and step limit, under the options as they stand;
    // the residual it started from.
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
    // r after the slot's currents moved from iOld to i.
    void currentsMoved(int slot);
    void evalAll();
    // Marks every stored factorisation as one of an earlier Jacobian.
    void factorsEarlier();
    // The phases of step, in its order, with the map products between them
    // left to the caller (step, or stepPair for two runners at once): the
    // prediction's inputs into buf; the start, once p holds the prediction;
    // after the devices are evaluated and tmp holds Zpp i, the solve and the
    // committed states, [x; u; i] into buf; once vb holds the branch voltages
    // (and the caller has the outputs), the histories.
    // The state into the coordinates this sample runs in.
    void enterMode();
    void beginStep(const double* in);
    void startStep();
    void solveStep();
    void commitStates();
    void commitHistory();
    void commitModal();
    void outModal(double* out, int m) const;
    void formPhysical(double* xo, double* vbo, double* scratch) const;
    friend void stepPair(Runner& a, Runner& b, const double* inA, const double* inB, double* outA, double* outB,
                         int outs, BatchPairFn batch);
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
    bool withinFinish(int slot);
    // The slot's reach for this sample; nullptr when it has no finish.
    const double* reachOf(int slot);
    // Whether the group stands where its devices were last evaluated.
    bool atEvaluation(int slot) const;
    // The Newton step d for the residual res; false when the matrix is singular.
    bool stepAny(int slot, int n);
    bool stepPair(int slot);  // the same for a slot of one two-port device
    // The linear solves an update can take: fresh factors of the assembled
    // matrix (small sizes unrolled), the one two-port device written out, or
    // stored factors reused across updates.
    enum class Linear : uint8_t { Fresh, Pair, Stored };
    template <Linear L>
    bool linearStep(int slot, int n, bool& reused);
    // The Newton loop of one slot, with at most most updates, the first
    // limited to stepFirst volts: solveWith of the slot's linear solve.
    double solve(int slot, int most, double stepFirst);
    template <Linear L>
    double solveWith(int slot, int n, int most, double stepFirst);
    bool factorReduced(int slot);
    void stepReduced(int slot);
};

}  // namespace dk
