// The power amplifier from the preamp output PO: input triode with clamp
// diodes and global feedback, cathodyne phase inverter, drivers, cathode
// followers, two groups of three 6550, output transformer with its core, the
// load, the supply and the outputs. Statement order fixes node numbering.
#include <cmath>

#include "krt/build_kit.hpp"
#include "krt/pot.hpp"
#include "krt/tube.hpp"

namespace krt::kit {

namespace {

dk::Dev oneport(uint32_t kind, int port) {
    dk::Dev d;
    d.type = kind;
    d.port0 = port;
    d.np = 1;
    d.k = 1;
    return d;
}

// Primary as two halves around the centre tap B1, secondary as the 2 ohm
// section s2w–0 and the section s4w–s2 up to the 4 ohm tap. Turns are relative
// to the whole primary and follow from its plate-to-plate impedance.
void outputTransformer(dk::Net& n, const Parts& p) {
    n.r("aA", "aAw", p.rPri / 2);
    n.r("aB", "aBw", p.rPri / 2);
    n.r("s2w", "s2", p.rSec2);
    n.r("s4w", "s4", p.rSec4);
    const double lp = p.lPri, kps = p.kPS, kpp = p.kPP;
    const double n1 = std::sqrt(2 / p.zPri);
    const double n2 = std::sqrt(4 / p.zPri) - n1;
    const double rows[4][4] = {
        {0.25 * lp, 0.25 * kpp * lp, 0.5 * kps * n1 * lp, 0.5 * kps * n2 * lp},
        {0.25 * kpp * lp, 0.25 * lp, 0.5 * kps * n1 * lp, 0.5 * kps * n2 * lp},
        {0.5 * kps * n1 * lp, 0.5 * kps * n1 * lp, n1 * n1 * lp, 0.99999 * n1 * n2 * lp},
        {0.5 * kps * n2 * lp, 0.5 * kps * n2 * lp, 0.99999 * n1 * n2 * lp, n2 * n2 * lp},
    };
    dk::Mat L(4, 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) L(r, c) = rows[r][c];
    n.coupled({{"aAw", "B1"}, {"B1", "aBw"}, {"s2w", "0"}, {"s4w", "s2"}}, L);
    n.c("aAw", "aBw", p.cPri);
    n.r("aAw", "aBw", p.rCore);
}

}  // namespace

void buildPower(Built& b, const Parts& p, const Setting& s, const std::string& pre2,
                const std::vector<std::string>* extraOuts) {
    dk::Net& n = b.net;
    const bool schematic = s.supply > 0;

    // Input triode with its anti-parallel clamp diodes and the feedback node F.
    n.r("PO", "pi", p.rPOpi);
    n.r("pi", "pg", p.rPiPg);
    n.r("pg", "0", p.rPg);
    b.devs.push_back(oneport(DEV_DIODE, n.port("pg", "0")));
    b.devs.push_back(oneport(DEV_DIODE, n.port("0", "pg")));
    b.pAmpV1A = triode(b, DEV_12AX7, "pg", "pa", "pk");
    n.r("pk", "F", p.rPk);
    n.r("F", "0", p.rF);
    n.r(pre2, "pa", p.rPa);
    const char* fb = p.fbTap == 2 ? "s2" : "s4";
    n.r(fb, "F", p.rFb);
    n.c(fb, "F", p.cFb);

    // Cathodyne phase inverter: side A from its plate, side B from its cathode.
    n.c("pa", "gb", p.cPaGb);
    n.r("gb", "kt", p.rGb);
    b.pPI = triode(b, DEV_12AX7, "gb", "pb", "kb");
    n.r("kb", "kt", p.rKb);
    n.r("kt", "0", p.rKt);
    n.r(pre2, "pb", p.rPb);
    n.c("pb", "gb", p.cPbGb);

    static const char* const SIDE[2] = {"A", "B"};
    static const char* const DRIVE[2] = {"pb", "kb"};
    for (int i = 0; i < 2; ++i) {
        const std::string x = SIDE[i];
        n.c(DRIVE[i], "dg" + x, p.cDg);
        n.r("dg" + x, "0", p.rDg);
        triode(b, DEV_12AU7, "dg" + x, "dp" + x, "dk" + x);
        n.r("dk" + x, "0", p.rDk);
        n.r("B365", "dp" + x, p.rDp);
    }

    for (int i = 0; i < 2; ++i) {
        const std::string x = SIDE[i];
        n.c("dp" + x, "dn" + x, p.cDn);
        n.r("dn" + x, "fg" + x, p.rDnFg);
        n.r("dn" + x, "bw" + x, p.rDnBw);
        if (!schematic) {
            n.src("bw" + x, p.rBiasSrc, 4);
        } else {
            n.r("NEG", "bt" + x, p.rNegBt);
            pot(n, "bt" + x, "bw" + x, "bb" + x, p.potBias, p.biasPos);
            n.r("bb" + x, "0", p.rBb);
        }
        triode(b, DEV_12AU7, "fg" + x, "B380", "fk" + x);
        // Three tubes in parallel: their grid, screen and cathode resistors too.
        n.r("fk" + x, "NEG", p.rFk);
        n.r("fk" + x, "g" + x, p.rG6550 / 3);
        n.r("SCR", "s" + x, p.rS6550 / 3);
        n.r("k" + x, "0", p.rK6550 / 3);
        const int first = n.port("g" + x, "k" + x);
        n.port("s" + x, "k" + x);
        n.port("a" + x, "k" + x);
        dk::Dev d;
        d.type = DEV_6550;
        d.port0 = first;
        d.np = 3;
        d.k = tubeMult(s, i);
        b.tuned.tubes[i] = static_cast<int>(b.devs.size());
        b.devs.push_back(d);
        (i == 0 ? b.p6550A : b.p6550B) = first;
    }

    if (!schematic) {
        n.src("NEG", 1.0, 3);
    } else {
        n.src("negr", p.rNegAc, 3);
        n.c("NEG", "0", p.cNeg);
    }

    // Magnetising nonlinearity across the whole primary, with six stops.
    dk::Dev core = oneport(DEV_CORE, n.port("aAw", "aBw"));
    core.par = OT_SAT;
    core.dyn = true;
    core.ns = 6;
    const double lim[6] = {0.25, 0.75, 1.25, 1.75, 2.25, 2.75};
    for (int k = 0; k < 6; ++k) core.lim[k] = lim[k];
    b.devs.push_back(core);

    if (schematic) {
        b.devs.push_back(oneport(DEV_RECT, n.port("hvr", "B1")));
        b.devs.push_back(oneport(DEV_RECT, n.port("scrr", "B380")));
        b.devs.push_back(oneport(DEV_RECT, n.port("NEG", "negr")));
    }
    stage(b, 3);

    outputTransformer(n, p);
    if (s.tap2 == 1) {
        n.r("s2", "0", 2.0);
        n.r("s4", "0", 1e6);
    } else {
        n.r("s4", "0", 4.0);
    }

    if (!schematic) {
        n.src("B1", p.rB1Src, 1);
        n.src("B380", p.rB380Src, 2);
    } else {
        n.src("hvr", p.rHv, 1);
        n.src("scrr", p.rScr, 2);
        n.r("B1", "B470", p.rB470);
        n.c("B470", "0", p.cB470);
        n.r("B470", "0", p.rB470g);
        n.r("B470", "B345", p.rB345);
        n.c("B345", "0", p.cB345);
        n.r("B470", "B343", p.rB343);
        n.c("B343", "0", p.cB343);
    }
    n.c("B1", "0", p.cB1);
    n.r("B1", "0", p.rB1);
    n.c("B380", "0", p.cB380);
    n.r("B380", "B365", p.rB365);
    n.c("B365", "0", p.cB365);
    n.r("B380", "SCR", 1.0);

    n.out(s.tap2 == 1 ? "s2" : "s4", "0");
    n.out("B1", "0");
    n.out("SCR", "0");
    n.out("PO", "0");
    n.out("gA", "0");
    n.out("gB", "0");
    extraOutputs(b, extraOuts);
}

}  // namespace krt::kit
