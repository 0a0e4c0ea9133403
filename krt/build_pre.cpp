// The preamplifier: input jacks, V1B, the bright and ultra-low network, gain,
// V1A with ultra-high, bass and treble, V2B, the midrange network, master, the
// V2A cathode follower and the optional BAL OUT load. The statement order
// fixes node numbering and list positions, so it follows the schematic walk.
#include <algorithm>
#include <cmath>

#include "krt/build_kit.hpp"
#include "krt/pot.hpp"
#include "krt/tube.hpp"

namespace krt {

namespace kit {

int triode(Built& b, uint32_t kind, const std::string& g, const std::string& p, const std::string& k) {
    const int first = b.net.port(g, k);
    b.net.port(p, k);
    dk::Dev d;
    d.type = kind;
    d.port0 = first;
    d.np = 2;
    d.k = 1;
    b.devs.push_back(d);
    b.net.c(g, p, kind == DEV_12AU7 ? 2e-12 : 1.7e-12);
    return first;
}

int pot(dk::Net& net, const std::string& a, const std::string& w, const std::string& b, double ohms, double pos) {
    const int first = static_cast<int>(net.rs.size());
    const PotLegs legs = potLegs(ohms, pos);
    net.r(a, w, legs.aw);
    net.r(w, b, legs.wb);
    return first;
}

double tubeMult(const Setting& s, int side) { return side == 0 ? groupMultA(s.mismatch) : groupMultB(s.mismatch); }

void stage(Built& b, int n) {
    while (b.stage.size() < b.devs.size()) b.stage.push_back(n);
}

void extraOutputs(Built& b, const std::vector<std::string>* extraOuts) {
    if (!extraOuts) return;
    for (const std::string& name : *extraOuts) b.net.out(name, "0");
}

}  // namespace kit

namespace {

// The midrange inductor: one tapped coil as three coupled sections whose turns
// are the differences of the square roots of the tap inductances.
void midInductor(dk::Net& net, const Parts& p) {
    const double s1 = std::sqrt(p.lMid1), s2 = std::sqrt(p.lMid2), s3 = std::sqrt(p.lMid3);
    const double n1 = s1, n2 = s2 - s1, n3 = s3 - s2;
    const double k = p.kMid;
    net.r("mw", "mwa", n1 * p.rMidL);
    net.r("t3", "t3a", n2 * p.rMidL);
    net.r("t2", "t2a", n3 * p.rMidL);
    dk::Mat L(3, 3);
    L(0, 0) = n1 * n1;
    L(0, 1) = k * n1 * n2;
    L(0, 2) = k * n1 * n3;
    L(1, 0) = k * n1 * n2;
    L(1, 1) = n2 * n2;
    L(1, 2) = k * n2 * n3;
    L(2, 0) = k * n1 * n3;
    L(2, 1) = k * n2 * n3;
    L(2, 2) = n3 * n3;
    net.coupled({{"mwa", "t3"}, {"t3a", "t2"}, {"t2a", "t1"}}, L);
}

struct Pot {
    double ohms;
    double pos;
};

enum { GAIN, BASS, TREBLE, MID, MASTER };

// The knob pots: the A pots follow the taper, mid and master are linear.
Pot knobPot(const Parts& p, const Setting& s, int knob) {
    switch (knob) {
        case GAIN: return {p.potGain, aPotPos(s.gain, s.taper)};
        case BASS: return {p.potBass, aPotPos(s.bass, s.taper)};
        case TREBLE: return {p.potTreble, aPotPos(s.treble, s.taper)};
        case MID: return {p.potMid, s.mid};
        default: return {p.potMaster, s.master};
    }
}

// The midrange selector grounds one F node; the others keep rMidOff so none floats.
double selOhms(const Parts& p, const Setting& s, int i) { return i == std::clamp(s.freq, 0, 4) ? 0.1 : p.rMidOff; }

double ultraHiOhms(const Parts& p, const Setting& s) { return s.ultraHi ? 0.1 : p.rN; }

int knob(dk::Net& n, const std::string& a, const std::string& w, const std::string& b, const Parts& p,
         const Setting& s, int k) {
    const Pot pot = knobPot(p, s, k);
    return kit::pot(n, a, w, b, pot.ohms, pot.pos);
}

}  // namespace

void retune(const Parts& p, const Setting& s, const Tuned& at, dk::Net& net, std::vector<dk::Dev>& devs) {
    for (int k = 0; k < 5; ++k) {
        const Pot pot = knobPot(p, s, k);
        const PotLegs legs = potLegs(pot.ohms, pot.pos);
        net.rs[at.pot[k]].v = legs.aw;
        net.rs[at.pot[k] + 1].v = legs.wb;
    }
    for (int i = 0; i < 5; ++i) net.rs[at.sel + i].v = selOhms(p, s, i);
    net.rs[at.ultraHi].v = ultraHiOhms(p, s);
    for (int side = 0; side < 2; ++side)
        if (at.tubes[side] >= 0) devs[at.tubes[side]].k = kit::tubeMult(s, side);
}

std::vector<int> tunedResistors(const Tuned& at) {
    std::vector<int> r;
    for (int k = 0; k < 5; ++k) r.insert(r.end(), {at.pot[k], at.pot[k] + 1});
    for (int i = 0; i < 5; ++i) r.push_back(at.sel + i);
    r.push_back(at.ultraHi);
    std::sort(r.begin(), r.end());
    return r;
}

Built build(const Parts& p, const Setting& s, const std::vector<std::string>* extraOuts) {
    Built b;
    dk::Net& n = b.net;
    // Anything but a positive supply mode is the simple (ideal-source) supply.
    const bool schematic = s.supply > 0;
    const bool bpSource = !schematic || s.preampOnly;
    const std::string pre = bpSource ? "Bp" : "B343";
    const std::string pre2 = schematic ? "B345" : "Bp";

    if (bpSource) n.src("Bp", 0.1, 6);
    n.src("in", p.rSrc, 0);
    if (s.jack15 == 0) {
        n.r("in", "G1", p.rJack);
        n.r("in", "G1", p.rIn);
    } else {
        n.r("in", "G1", p.rIn);
        n.r("G1", "0", p.rJack);
    }
    n.r("G1", "0", p.rG1);

    // V1B
    b.pV1B = kit::triode(b, DEV_12AX7, "G1", "A1", "K1");
    n.r("K1", "0", p.rK1);
    n.c("K1", "0", p.cK1);
    n.r(pre, "Bd", p.rDecA);
    n.c("Bd", "0", p.cDecA);
    n.r("Bd", "A1", p.rA1);

    // Bright and ultra-low network. T and U keep their 3.3 M to ground in both
    // switch positions so that they never float.
    n.c("A1", "X", p.cA1X);
    n.c("X", "0", p.cX);
    n.r("X", "L", p.rXL);
    n.r("X", "Xr", p.rXXr);
    n.c("Xr", "T", p.cXrT);
    n.r("T", "0", p.rT);
    n.r("U", "0", p.rU);
    n.c("L", "U", p.cLU);
    if (!s.ultraLo) {
        n.r("L", "M", 0.1);
        n.r("L", "R20", p.rLR20);
        n.r("R20", "0", 0.1);
    } else {
        n.r("L", "M", p.rLM);
        n.r("M", "T", 0.1);
        n.r("U", "0", 0.1);
        n.r("L", "R20", p.rLR20);
        n.r("R20", "0", 1e9);
    }
    b.tuned.pot[GAIN] = knob(n, "M", "gw", "0", p, s, GAIN);
    n.c("gw", "G2", p.cGain);
    kit::stage(b, 0);

    // V1A
    b.pV1A = kit::triode(b, DEV_12AX7, "G2", "A2", "K2");
    n.r("G2", "Kt2", p.rG2);
    n.r("K2", "Kt2", p.rK2);
    n.r("Kt2", "0", p.rKt2);
    n.r(pre, "A2", p.rA2);
    n.c("K2", "N", p.cK2);
    b.tuned.ultraHi = static_cast<int>(n.rs.size());
    n.r("N", "0", ultraHiOhms(p, s));
    kit::stage(b, 1);

    // Bass and treble
    n.c("A2", "P", p.cA2P);
    n.r("P", "B1n", p.rPB1);
    b.tuned.pot[BASS] = knob(n, "B1n", "bw", "B2n", p, s, BASS);
    n.c("B1n", "bw", p.cBass1);
    n.c("bw", "B2n", p.cBass2);
    n.r("B2n", "0", p.rB2);
    n.r("bw", "Q", p.rBwQ);
    n.c("P", "TT", p.cTreble);
    b.tuned.pot[TREBLE] = knob(n, "TT", "Q", "TB", p, s, TREBLE);
    n.c("TB", "0", p.cTB);
    n.r("Q", "Qr", p.rQQr);
    n.c("Qr", "G3", p.cQrG3);

    // V2B and the midrange network
    b.pV2B = kit::triode(b, DEV_12AX7, "G3", "A3", "K3");
    n.r("G3", "Kt3", p.rG3);
    n.r("K3", "Kt3", p.rK3);
    n.r("Kt3", "0", p.rKt3);
    n.r(pre, "A3", p.rA3);
    n.c("A3", "A3c", p.cA3);
    n.r("A3c", "Kn", p.rA3c);
    n.r("Kn", "0", p.rKn);
    n.c("K3", "mc", p.cK3mc);
    b.tuned.pot[MID] = knob(n, "mc", "mw", "mr", p, s, MID);
    n.r("mr", "Kn", p.rMr);
    midInductor(n, p);
    n.c("t3", "F5", p.cF5);
    n.c("t2", "F4", p.cF4);
    n.c("t2", "F3", p.cF3);
    n.c("t1", "F2", p.cF2);
    n.c("t1", "F1", p.cF1);
    n.r("t1", "0", p.rMidOff);
    static const char* const F[5] = {"F1", "F2", "F3", "F4", "F5"};
    b.tuned.sel = static_cast<int>(n.rs.size());
    for (int i = 0; i < 5; ++i) n.r(F[i], "0", selOhms(p, s, i));
    b.tuned.pot[MASTER] = knob(n, "Kn", "Mw", "0", p, s, MASTER);
    n.c("Mw", "G4", p.cMaster);
    kit::stage(b, 2);

    // V2A cathode follower: its plate is the supply node itself.
    b.pV2A = kit::triode(b, DEV_12AX7, "G4", pre, "K4");
    n.r("G4", "Kt4", p.rG4);
    n.r("K4", "Kt4", p.rK4);
    n.r("Kt4", "0", p.rKt4);
    n.c("K4", "PO", p.cOut);
    n.r("PO", "0", p.rPO);
    n.r("PO", "0", p.rPO2);

    if (s.balOut != 0) {
        n.r("PO", "balT", p.rBal + p.rBalW);
        dk::Mat L(1, 1);
        L(0, 0) = p.lBal;
        n.coupled({{"balT", "0"}}, L);
        n.r("balT", "0", p.rBalLoad);
    }

    if (!s.preampOnly) {
        kit::buildPower(b, p, s, pre2, extraOuts);
    } else {
        // The power amp's input divider stays as the preamp's load.
        n.r("PO", "pi", p.rPOpi);
        n.r("pi", "pg", p.rPiPg);
        n.r("pg", "0", p.rPg);
        kit::stage(b, 3);
        b.pAmpV1A = b.pV2A;
        b.p6550A = b.pV2A;
        b.p6550B = b.pV2A;
        for (int i = 0; i < 6; ++i) n.out("PO", "0");
        kit::extraOutputs(b, extraOuts);
    }
    return b;
}

}  // namespace krt
