// Component values of the schematic, plus the supply voltages of the simple
// supply. Filled with the factory values and never changed by the player.
// Units: ohms (r, pot), farads (c), henries (l), volts (v), plain numbers (k,
// biasPos). Comments name the nodes each value sits between.
#pragma once

namespace krt {

struct Parts {
    // Input and V1B
    double rJack = 22e3;   // in–G1 (0 dB jack) or G1–0 (-15 dB jack)
    double rIn = 100e3;    // in–G1
    double rG1 = 3.3e6;    // G1–0
    double rDecA = 4.7e3;  // PRE–Bd
    double cDecA = 10e-6;  // Bd–0
    double rA1 = 100e3;    // Bd–A1
    double rK1 = 1.5e3;    // K1–0
    double cK1 = 22e-6;    // K1–0
    // Bright and ultra-low network, gain
    double cA1X = 0.1e-6;   // A1–X
    double cX = 56e-12;     // X–0
    double rXXr = 100e3;    // X–Xr
    double cXrT = 470e-12;  // Xr–T
    double rXL = 220e3;     // X–L
    double rLR20 = 330e3;   // L–R20
    double rLM = 220e3;     // L–M with Ultra Lo on
    double rT = 3.3e6;      // T–0
    double rU = 3.3e6;      // U–0
    double cLU = 4.7e-9;    // L–U
    double potGain = 1e6;   // M–gw–0
    double cGain = 0.1e-6;  // gw–G2
    // V1A and ultra-high
    double rG2 = 1e6;     // G2–Kt2
    double rA2 = 100e3;   // PRE–A2
    double rK2 = 1.5e3;   // K2–Kt2
    double rKt2 = 1.5e3;  // Kt2–0
    double cK2 = 33e-9;   // K2–N
    double rN = 100e3;    // N–0 with Ultra Hi off
    // Bass and treble
    double cA2P = 0.1e-6;      // A2–P
    double rPB1 = 220e3;       // P–B1n
    double potBass = 1e6;      // B1n–bw–B2n
    double cBass1 = 1e-9;      // B1n–bw
    double cBass2 = 10e-9;     // bw–B2n
    double rB2 = 22e3;         // B2n–0
    double rBwQ = 100e3;       // bw–Q
    double cTreble = 470e-12;  // P–TT
    double potTreble = 1e6;    // TT–Q–TB
    double cTB = 4.7e-9;       // TB–0
    double rQQr = 100e3;       // Q–Qr
    double cQrG3 = 0.1e-6;     // Qr–G3
    // V2B and midrange
    double rG3 = 470e3;       // G3–Kt3
    double rK3 = 1.5e3;       // K3–Kt3
    double rKt3 = 2.2e3;      // Kt3–0
    double rA3 = 100e3;       // PRE–A3
    double cA3 = 0.1e-6;      // A3–A3c
    double rA3c = 100e3;      // A3c–Kn
    double rKn = 8.2e3;       // Kn–0
    double rMr = 470;         // mr–Kn
    double potMid = 50e3;     // mc–mw–mr
    double cK3mc = 10e-6;     // K3–mc
    double potMaster = 50e3;  // Kn–Mw–0
    double cMaster = 0.1e-6;  // Mw–G4
    double lMid1 = 0.1;       // midrange inductor, top to tap t3
    double lMid2 = 0.3;       // top to tap t2
    double lMid3 = 0.8;       // top to the end t1
    double rMidL = 190;       // winding resistance per square root of a henry
    double kMid = 0.995;      // coupling between the inductor's sections
    double cF5 = 33e-9;       // t3–F5
    double cF4 = 33e-9;       // t2–F4
    double cF3 = 0.1e-6;      // t2–F3
    double cF2 = 0.15e-6;     // t1–F2
    double cF1 = 0.68e-6;     // t1–F1
    double rMidOff = 470e3;   // t1–0 and every unselected F node to 0
    // V2A cathode follower and preamp output
    double rG4 = 220e3;     // G4–Kt4
    double rK4 = 4.7e3;     // K4–Kt4
    double rKt4 = 220e3;    // Kt4–0
    double cOut = 0.68e-6;  // K4–PO
    double rPO = 1e6;       // PO–0
    double vBp = 345;       // preamp supply of the simple supply (input 6)
    double vBpPre = 345;    // preamp supply of the preamp-only network (input 6)
    // Power-amp input stage and feedback
    double rPOpi = 220;    // PO–pi
    double rPiPg = 1e3;    // pi–pg
    double rPg = 470e3;    // pg–0
    double rPa = 100e3;    // PRE2–pa
    double rPk = 1e3;      // pk–F
    double rF = 220;       // F–0
    double rFb = 68e3;     // feedback tap–F
    double cFb = 100e-12;  // feedback tap–F
    // Phase inverter
    double cPaGb = 0.1e-6;  // pa–gb
    double rGb = 1e6;       // gb–kt
    double rKb = 820;       // kb–kt
    double rKt = 68e3;      // kt–0
    double rPb = 68e3;      // PRE2–pb
    double cPbGb = 50e-12;  // pb–gb
    // Drivers and cathode followers, per side
    double cDg = 0.1e-6;   // pb–dgA, kb–dgB
    double rDg = 470e3;    // dgA/B–0
    double rDk = 1.8e3;    // dkA/B–0
    double rDp = 47e3;     // B365–dpA/B
    double cDn = 47e-9;    // dpA/B–dnA/B
    double rDnFg = 150e3;  // dnA/B–fgA/B
    double rDnBw = 150e3;  // dnA/B–bwA/B
    double rFk = 47e3;     // fkA/B–NEG
    // Output tubes (values of one 6550; three in parallel per side)
    double rG6550 = 47e3;     // fkA/B–gA/B gets a third
    double rS6550 = 22;       // SCR–sA/B gets a third
    double rK6550 = 10;       // kA/B–0 gets a third
    double rBiasSrc = 54e3;   // series resistance of the bias sources (simple supply)
    double vNeg = -180;       // NEG of the simple supply (input 3)
    double vBias = -61.6788;  // bias of the simple supply (inputs 4 and 5)
    // Output transformer
    double zPri = 1850;   // primary impedance plate to plate: sets the turns ratios
    double rPri = 40;     // primary winding resistance, half per side
    double rSec2 = 0.03;  // s2w–s2
    double rSec4 = 0.02;  // s4w–s4
    double lPri = 30;     // primary inductance plate to plate
    double kPS = 0.9995;  // coupling primary half to secondary
    double kPP = 0.9998;  // coupling between the primary halves
    double cPri = 1e-9;   // aAw–aBw
    double rCore = 50e3;  // aAw–aBw
    int fbTap = 4;        // feedback from s2 if 2, else from s4
    // Simple supply
    double vB1 = 663.9;  // plate supply (input 1)
    double rB1Src = 20;
    double cB1 = 50e-6;    // B1–0
    double rB1 = 300e3;    // B1–0
    double vB380 = 347.4;  // screen supply (input 2)
    double rB380Src = 60;
    double cB380 = 47e-6;  // B380–0
    double rB365 = 2.2e3;  // B380–B365
    double cB365 = 47e-6;  // B365–0
    double rSrc = 1e3;     // series resistance of the instrument at in (input 0)
    double rPO2 = 1e6;     // PO–0, second load
    // BAL OUT transformer (estimated)
    double rBal = 220;  // PO–balT, first share
    double rBalW = 50;  // PO–balT, second share
    double lBal = 10;
    double rBalLoad = 20e3;  // balT–0
    // Schematic supply
    double vHv = 694.12;  // peak of the rectified high-voltage winding (input 1)
    double rHv = 25;
    double vScr = 358.74;  // peak of the rectified screen winding (input 2)
    double rScr = 60;
    double vNegAc = 192;  // peak of the rectified bias winding (input 3, negative)
    double rNegAc = 200;
    double rB470 = 15e3;      // B1–B470
    double cB470 = 23.5e-6;   // B470–0
    double rB470g = 440e3;    // B470–0
    double rB345 = 47e3;      // B470–B345
    double cB345 = 100e-6;    // B345–0
    double rB343 = 47e3;      // B470–B343
    double cB343 = 47e-6;     // B343–0
    double cNeg = 100e-6;     // NEG–0
    double rNegBt = 120e3;    // NEG–btA/B
    double potBias = 50e3;    // btA/B–bwA/B–bbA/B
    double rBb = 68e3;        // bbA/B–0
    double biasPos = 0.2646;  // bias pot wiper, linear law
};

}  // namespace krt
