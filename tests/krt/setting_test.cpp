/*
 * Pins the constants and small formulas the amplifier model starts from: part values, default
 * settings, the pot law and the mismatch multipliers. No circuit is built here; the tests call
 * plain functions and read default-constructed records. The part values live in one table of
 * member pointers, and a single loop uses it to check both the value of a field and its place in
 * the record. The pot tests follow a knob value through aPotPos, which clamps and tapers it, and
 * then potLegs, which turns the position into two resistances. No test leaves state behind for
 * another, so their order does not matter.
 */
#include "krt/setting.hpp"
#include "krt/parts.hpp"
#include "krt/pot.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>
#include <vector>

namespace {

// One expected default. The pointer to member lets the same loop read the value and take the
// field's address, while the name serves only to label failures. Only double fields fit, which is
// why fbTap has no row.
struct PartRow {
    const char* name;
    double krt::Parts::*field;
    double value;
};

// The factory values, in the record's order; fbTap (an int) sits between
// cPri..rCore and vB1 and is checked on its own.
const std::vector<PartRow>& factoryParts() {
    // Row order is part of the test: a row must stand where its field stands in krt::Parts, or the
    // offset check fails even when the value is right. The static is built on the first call and
    // outlives the reference returned.
    static const std::vector<PartRow> rows = {
        {"rJack", &krt::Parts::rJack, 22e3},
        {"rIn", &krt::Parts::rIn, 100e3},
        {"rG1", &krt::Parts::rG1, 3.3e6},
        {"rDecA", &krt::Parts::rDecA, 4.7e3},
        {"cDecA", &krt::Parts::cDecA, 10e-6},
        {"rA1", &krt::Parts::rA1, 100e3},
        {"rK1", &krt::Parts::rK1, 1.5e3},
        {"cK1", &krt::Parts::cK1, 22e-6},
        {"cA1X", &krt::Parts::cA1X, 0.1e-6},
        {"cX", &krt::Parts::cX, 56e-12},
        {"rXXr", &krt::Parts::rXXr, 100e3},
        {"cXrT", &krt::Parts::cXrT, 470e-12},
        {"rXL", &krt::Parts::rXL, 220e3},
        {"rLR20", &krt::Parts::rLR20, 330e3},
        {"rLM", &krt::Parts::rLM, 220e3},
        {"rT", &krt::Parts::rT, 3.3e6},
        {"rU", &krt::Parts::rU, 3.3e6},
        {"cLU", &krt::Parts::cLU, 4.7e-9},
        {"potGain", &krt::Parts::potGain, 1e6},
        {"cGain", &krt::Parts::cGain, 0.1e-6},
        {"rG2", &krt::Parts::rG2, 1e6},
        {"rA2", &krt::Parts::rA2, 100e3},
        {"rK2", &krt::Parts::rK2, 1.5e3},
        {"rKt2", &krt::Parts::rKt2, 1.5e3},
        {"cK2", &krt::Parts::cK2, 33e-9},
        {"rN", &krt::Parts::rN, 100e3},
        {"cA2P", &krt::Parts::cA2P, 0.1e-6},
        {"rPB1", &krt::Parts::rPB1, 220e3},
        {"potBass", &krt::Parts::potBass, 1e6},
        {"cBass1", &krt::Parts::cBass1, 1e-9},
        {"cBass2", &krt::Parts::cBass2, 10e-9},
        {"rB2", &krt::Parts::rB2, 22e3},
        {"rBwQ", &krt::Parts::rBwQ, 100e3},
        {"cTreble", &krt::Parts::cTreble, 470e-12},
        {"potTreble", &krt::Parts::potTreble, 1e6},
        {"cTB", &krt::Parts::cTB, 4.7e-9},
        {"rQQr", &krt::Parts::rQQr, 100e3},
        {"cQrG3", &krt::Parts::cQrG3, 0.1e-6},
        {"rG3", &krt::Parts::rG3, 470e3},
        {"rK3", &krt::Parts::rK3, 1.5e3},
        {"rKt3", &krt::Parts::rKt3, 2.2e3},
        {"rA3", &krt::Parts::rA3, 100e3},
        {"cA3", &krt::Parts::cA3, 0.1e-6},
        {"rA3c", &krt::Parts::rA3c, 100e3},
        {"rKn", &krt::Parts::rKn, 8.2e3},
        {"rMr", &krt::Parts::rMr, 470},
        {"potMid", &krt::Parts::potMid, 50e3},
        {"cK3mc", &krt::Parts::cK3mc, 10e-6},
        {"potMaster", &krt::Parts::potMaster, 50e3},
        {"cMaster", &krt::Parts::cMaster, 0.1e-6},
        {"lMid1", &krt::Parts::lMid1, 0.1},
        {"lMid2", &krt::Parts::lMid2, 0.3},
        {"lMid3", &krt::Parts::lMid3, 0.8},
        {"rMidL", &krt::Parts::rMidL, 190},
        {"kMid", &krt::Parts::kMid, 0.995},
        {"cF5", &krt::Parts::cF5, 33e-9},
        {"cF4", &krt::Parts::cF4, 33e-9},
        {"cF3", &krt::Parts::cF3, 0.1e-6},
        {"cF2", &krt::Parts::cF2, 0.15e-6},
        {"cF1", &krt::Parts::cF1, 0.68e-6},
        {"rMidOff", &krt::Parts::rMidOff, 470e3},
        {"rG4", &krt::Parts::rG4, 220e3},
        {"rK4", &krt::Parts::rK4, 4.7e3},
        {"rKt4", &krt::Parts::rKt4, 220e3},
        {"cOut", &krt::Parts::cOut, 0.68e-6},
        {"rPO", &krt::Parts::rPO, 1e6},
        {"vBp", &krt::Parts::vBp, 345},
        {"vBpPre", &krt::Parts::vBpPre, 345},
        {"rPOpi", &krt::Parts::rPOpi, 220},
        {"rPiPg", &krt::Parts::rPiPg, 1e3},
        {"rPg", &krt::Parts::rPg, 470e3},
        {"rPa", &krt::Parts::rPa, 100e3},
        {"rPk", &krt::Parts::rPk, 1e3},
        {"rF", &krt::Parts::rF, 220},
        {"rFb", &krt::Parts::rFb, 68e3},
        {"cFb", &krt::Parts::cFb, 100e-12},
        {"cPaGb", &krt::Parts::cPaGb, 0.1e-6},
        {"rGb", &krt::Parts::rGb, 1e6},
        {"rKb", &krt::Parts::rKb, 820},
        {"rKt", &krt::Parts::rKt, 68e3},
        {"rPb", &krt::Parts::rPb, 68e3},
        {"cPbGb", &krt::Parts::cPbGb, 50e-12},
        {"cDg", &krt::Parts::cDg, 0.1e-6},
        {"rDg", &krt::Parts::rDg, 470e3},
        {"rDk", &krt::Parts::rDk, 1.8e3},
        {"rDp", &krt::Parts::rDp, 47e3},
        {"cDn", &krt::Parts::cDn, 47e-9},
        {"rDnFg", &krt::Parts::rDnFg, 150e3},
        {"rDnBw", &krt::Parts::rDnBw, 150e3},
        {"rFk", &krt::Parts::rFk, 47e3},
        {"rG6550", &krt::Parts::rG6550, 47e3},
        {"rS6550", &krt::Parts::rS6550, 22},
        {"rK6550", &krt::Parts::rK6550, 10},
        {"rBiasSrc", &krt::Parts::rBiasSrc, 54e3},
        {"vNeg", &krt::Parts::vNeg, -180},
        {"vBias", &krt::Parts::vBias, -61.6788},
        {"zPri", &krt::Parts::zPri, 1850},
        {"rPri", &krt::Parts::rPri, 40},
        {"rSec2", &krt::Parts::rSec2, 0.03},
        {"rSec4", &krt::Parts::rSec4, 0.02},
        {"lPri", &krt::Parts::lPri, 30},
        {"kPS", &krt::Parts::kPS, 0.9995},
        {"kPP", &krt::Parts::kPP, 0.9998},
        {"cPri", &krt::Parts::cPri, 1e-9},
        {"rCore", &krt::Parts::rCore, 50e3},
        {"vB1", &krt::Parts::vB1, 663.9},
        {"rB1Src", &krt::Parts::rB1Src, 20},
        {"cB1", &krt::Parts::cB1, 50e-6},
        {"rB1", &krt::Parts::rB1, 300e3},
        {"vB380", &krt::Parts::vB380, 347.4},
        {"rB380Src", &krt::Parts::rB380Src, 60},
        {"cB380", &krt::Parts::cB380, 47e-6},
        {"rB365", &krt::Parts::rB365, 2.2e3},
        {"cB365", &krt::Parts::cB365, 47e-6},
        {"rSrc", &krt::Parts::rSrc, 1e3},
        {"rPO2", &krt::Parts::rPO2, 1e6},
        {"rBal", &krt::Parts::rBal, 220},
        {"rBalW", &krt::Parts::rBalW, 50},
        {"lBal", &krt::Parts::lBal, 10},
        {"rBalLoad", &krt::Parts::rBalLoad, 20e3},
        {"vHv", &krt::Parts::vHv, 694.12},
        {"rHv", &krt::Parts::rHv, 25},
        {"vScr", &krt::Parts::vScr, 358.74},
        {"rScr", &krt::Parts::rScr, 60},
        {"vNegAc", &krt::Parts::vNegAc, 192},
        {"rNegAc", &krt::Parts::rNegAc, 200},
        {"rB470", &krt::Parts::rB470, 15e3},
        {"cB470", &krt::Parts::cB470, 23.5e-6},
        {"rB470g", &krt::Parts::rB470g, 440e3},
        {"rB345", &krt::Parts::rB345, 47e3},
        {"cB345", &krt::Parts::cB345, 100e-6},
        {"rB343", &krt::Parts::rB343, 47e3},
        {"cB343", &krt::Parts::cB343, 47e-6},
        {"cNeg", &krt::Parts::cNeg, 100e-6},
        {"rNegBt", &krt::Parts::rNegBt, 120e3},
        {"potBias", &krt::Parts::potBias, 50e3},
        {"rBb", &krt::Parts::rBb, 68e3},
        {"biasPos", &krt::Parts::biasPos, 0.2646},
    };
    return rows;
}

// Byte distance of a field from the start of its record. offsetof needs a member name at compile
// time, whereas the table only supplies a member pointer at run time, so the addresses are
// subtracted instead. The field must lie inside p, or the difference means nothing.
size_t offsetIn(const krt::Parts& p, const void* field) {
    return static_cast<size_t>(static_cast<const char*>(field) - reinterpret_cast<const char*>(&p));
}

TEST(Parts, DefaultsAreTheFactoryValuesInOrder) {
    const krt::Parts p;
    const auto& rows = factoryParts();
    // The 138 rows plus fbTap. Adding a row means raising this number, and also the index 104
    // below if the row goes in ahead of rCore. It is an ASSERT because with a wrong count that
    // index could point at another part.
    ASSERT_EQ(rows.size() + 1, 139u);
    size_t last = 0;
    for (size_t n = 0; n < rows.size(); ++n) {
        // Exact equality: the default must be the very double that the table's literal converts
        // to, not a value computed close to it.
        EXPECT_EQ(p.*rows[n].field, rows[n].value) << rows[n].name;
        const size_t off = offsetIn(p, &(p.*rows[n].field));
        // The first row is exempt because a field at the very start of the record has offset 0,
        // which is not greater than the initial value of last.
        if (n > 0) {
            EXPECT_GT(off, last) << rows[n].name << " out of order";
        }
        last = off;
        if (n == 104) {  // rCore, then fbTap
            const size_t fb = offsetIn(p, &p.fbTap);
            EXPECT_GT(fb, last);
            // Moving last on to fbTap makes the next pass compare vB1 with fbTap rather than with
            // rCore, which holds the int between the two from both sides.
            last = fb;
        }
    }
    EXPECT_EQ(p.fbTap, 4);
    // The comparison with 4 would also pass for a double, so the type is pinned separately, at
    // compile time.
    static_assert(std::is_same_v<decltype(krt::Parts::fbTap), int>);
}

// These defaults are the baseline of any test that starts from a plain Setting. Taper 0 is the 15
// % log law tested below, and a mismatch of 0 gives both groups the same multiplier of 3.
TEST(Setting, FactoryDefaults) {
    const krt::Setting s;
    EXPECT_EQ(s.gain, 0.5);
    EXPECT_EQ(s.bass, 0.5);
    EXPECT_EQ(s.mid, 0.5);
    EXPECT_EQ(s.treble, 0.5);
    EXPECT_EQ(s.master, 0.5);
    EXPECT_EQ(s.freq, 2);
    EXPECT_FALSE(s.ultraLo);
    EXPECT_FALSE(s.ultraHi);
    EXPECT_EQ(s.jack15, 0);
    EXPECT_EQ(s.tap2, 0);
    EXPECT_EQ(s.taper, 0);
    EXPECT_EQ(s.supply, 0);
    EXPECT_EQ(s.balOut, 0);
    EXPECT_EQ(s.mismatch, 0.0);
    EXPECT_FALSE(s.preampOnly);
}

TEST(PotLaw, APotTapers) {
    struct Case {
        double x;
        int taper;
        double aw, wb;  // legs of the 1 M gain pot, M–gw and gw–0
    };
    // For a knob at 0.5 on taper 0 the position is 0.15, so the 1 M track splits into 150 k below
    // the wiper and 850 k above. At an end stop the vanishing leg is held at 1 ohm while the other
    // keeps the full 1 M, so the legs then add up to 1 ohm more than the track.
    const Case cases[] = {
        {0.5, 0, 850e3, 150e3},                     // log 15 %
        {0.5, 1, 900e3, 100e3},                     // log 10 %
        {0.5, 2, 500e3, 500e3},                     // linear
        {0.5, 7, 850e3, 150e3},                     // unknown taper: the 15 % law
        {0.5, -1, 850e3, 150e3}, {0.0, 0, 1e6, 1},  // end stops keep 1 ohm
        {1.0, 0, 1, 1e6},        {1.7, 1, 1, 1e6},  // beyond the stop behaves as the stop
        {-0.2, 2, 1e6, 1},       {0.25, 2, 750e3, 250e3},
    };
    for (const Case& c : cases) {
        // The clamp to the stops belongs to aPotPos: without it a knob at 1.7 would give a lower
        // leg longer than the whole track, since potLegs does not limit the position from above.
        const krt::PotLegs l = krt::potLegs(1e6, krt::aPotPos(c.x, c.taper));
        EXPECT_NEAR(l.aw, c.aw, 1e-6) << c.x << " taper " << c.taper;
        EXPECT_NEAR(l.wb, c.wb, 1e-6) << c.x << " taper " << c.taper;
    }
}

// Linear taper 2 is left out because its midpoint is exactly 0.5, which the last check would
// reject.
TEST(PotLaw, LogTapersRiseMonotonicallyBetweenTheStops) {
    for (int taper : {0, 1}) {
        double prev = 0;
        for (int n = 1; n <= 100; ++n) {
            // Starting prev at 0 means that even the first hundredth of travel must lift the wiper
            // off the stop. The rise is strict, so a flat stretch fails as well as a dip; the
            // 1e-15 allows a few rounding steps above 1.
            const double p = krt::aPotPos(n / 100.0, taper);
            EXPECT_GT(p, prev);
            EXPECT_LE(p, 1.0 + 1e-15);
            prev = p;
        }
        // After the loop prev holds the position at full travel, so the curve has to end at the
        // top of the track and not merely approach it.
        EXPECT_NEAR(prev, 1.0, 1e-12);
        EXPECT_LT(krt::aPotPos(0.5, taper), 0.5);
    }
}

// potLegs is called directly here, without aPotPos, so neither a taper nor a clamp comes between
// the knob and the resistance.
TEST(PotLaw, LinearPotsAreUntaperedAndUnclamped) {
    // Master and midrange take the knob value as the wiper position.
    EXPECT_EQ(krt::potLegs(50e3, 0.0).aw, 50e3);
    EXPECT_EQ(krt::potLegs(50e3, 0.0).wb, 1.0);
    EXPECT_EQ(krt::potLegs(50e3, 0.3).wb, 0.3 * 50e3);
    // At 1.5 the lower leg is 1.5 * 50e3 = 75e3, more than the track itself. The upper leg would
    // come out at -25e3, and the 1 ohm floor keeps it positive.
    const krt::PotLegs over = krt::potLegs(50e3, 1.5);
    EXPECT_EQ(over.aw, 1.0);
    EXPECT_EQ(over.wb, 75e3);
}

TEST(Mismatch, GroupMultipliers) {
    struct Case {
        double m, a, b;
    };
    // The mismatch is the whole spread between the groups, half added to one and half taken from
    // the other: 0.08 gives 3 * 1.04 = 3.12 and 3 * 0.96 = 2.88. The sum stays 6, so the setting
    // unbalances the groups without changing their total.
    for (const Case c : {Case{0, 3, 3}, Case{0.08, 3.12, 2.88}, Case{0.1, 3.15, 2.85}}) {
        EXPECT_NEAR(krt::groupMultA(c.m), c.a, 1e-14) << c.m;
        EXPECT_NEAR(krt::groupMultB(c.m), c.b, 1e-14) << c.m;
    }
}

}  // namespace
