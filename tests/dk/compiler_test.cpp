/*
 * Builds small circuit networks and checks the matrices the compiler makes of them, against
 * hand-worked values or against a compiler with no history. Other tests follow one compiler
 * through a series of edits and read its counters to see whether each compile inverted afresh or
 * corrected the last full inversion. The remaining tests exercise the sparse map type and its
 * dense product on each lane path that can be set. Those tests switch the lane path, which
 * outlives a call, and put the best one back at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

// GCC 12 at -O3 reports a false -Wrestrict inside std::string concatenation.
#pragma GCC diagnostic ignored "-Wrestrict"

#include "dk/compiler.hpp"
#include "dk/kernels/lanes.hpp"
#include "dk/kernels/panels.hpp"

namespace {

// Largest entry difference over the largest magnitude in b, so b is the reference. The 1e-300
// floor keeps the division defined when b is empty or all zero: two zero matrices give 0, while a
// real difference against zero gives a huge ratio. The loop stops at the shorter matrix because
// EXPECT_EQ reports a size mismatch without returning.
double relDiff(const dk::Mat& a, const dk::Mat& b) {
    EXPECT_EQ(a.rows, b.rows);
    EXPECT_EQ(a.cols, b.cols);
    double scale = 1e-300, d = 0;
    for (size_t k = 0; k < a.data.size() && k < b.data.size(); ++k) {
        scale = std::max(scale, std::fabs(b.data[k]));
        d = std::max(d, std::fabs(a.data[k] - b.data[k]));
    }
    return d / scale;
}

// The two assertions return from this helper only, so a failed compile marks the test as failed
// but the caller carries on. The member pointers let one loop hold all nine maps to the same
// tolerance.
void expectSameSys(const dk::Sys& a, const dk::Sys& b, double tol) {
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(b.ok);
    const dk::Mat dk::Sys::*maps[] = {&dk::Sys::Zbb, &dk::Sys::Zbu, &dk::Sys::Zbp, &dk::Sys::Zpb, &dk::Sys::Zpu,
                                      &dk::Sys::Zpp, &dk::Sys::Zob, &dk::Sys::Zou, &dk::Sys::Zop};
    for (auto m : maps) EXPECT_LT(relDiff(a.*m, b.*m), tol);
}

// Without capacitors, ports or sources the counts are zero and the branch map is empty. Adding a
// 1000 ohm source to the 1000 ohm resistor makes a divider, 1000 / (1000 + 1000) = 0.5.
TEST(Compiler, ResistorOnlyNetwork) {
    dk::Net n;
    n.r("1", "0", 1000);
    n.out("1", "0");
    dk::Compiler c;
    dk::Sys s = c.compile(n, 48000);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.nb, 0);
    EXPECT_EQ(s.nport, 0);
    EXPECT_EQ(s.nin, 0);
    EXPECT_TRUE(s.Zob.data.empty());
    n.src("1", 1000, 0);
    s = dk::Compiler().compile(n, 48000);
    ASSERT_EQ(s.nin, 1);
    EXPECT_NEAR(s.Zou(0, 0), 0.5, 1e-15);
}

// The capacitor stands in as a conductance of 2C/T = 2 * 1e-6 * 48000 = 0.096. With the source's
// 0.001 the node has g = 0.097, so Zbu is 0.001 / 0.097, about 0.0103, and Zbb is about -10.3. Zob
// equals Zbb because the output is taken across the capacitor itself.
TEST(Compiler, CapacitorCompanion) {
    const double r = 1000, C = 1e-6, fs = 48000, T = 1 / fs;
    dk::Net n;
    n.src("1", r, 0);
    n.c("1", "0", C);
    n.out("1", "0");
    dk::Sys s;
    dk::Branches br;
    dk::Mat G;
    ASSERT_TRUE(dk::compileHead(n, fs, s, br, G));
    const double g = 1 / r + 2 * C / T;
    EXPECT_DOUBLE_EQ(G(0, 0), g);
    EXPECT_DOUBLE_EQ(s.gc[0], 2 * C / T);
    dk::Sys full = dk::Compiler().compile(n, fs);
    EXPECT_DOUBLE_EQ(full.Zbb(0, 0), -1 / g);
    EXPECT_DOUBLE_EQ(full.Zbu(0, 0), (1 / r) / g);
    EXPECT_DOUBLE_EQ(full.Zob(0, 0), -1 / g);
}

// Expected gains by hand: the source divider puts 0.5 on node 1, which drives 0.5 mA into 1000 ohm
// at node 2, giving 0.5. Input 1 pulls 2 mA out of node 3 through 500 ohm, giving -1. The zero
// cross terms show that neither path leaks into the other output.
TEST(Compiler, ControlledAndInputDrivenCurrentSources) {
    dk::Net n;
    n.src("1", 1000, 0);
    n.r("1", "0", 1000);
    n.r("2", "0", 1000);
    n.r("3", "0", 500);
    // g v(1) is drawn from ground into node 2; 2 mA per unit of input 1 from node 3 into ground.
    n.vccs.push_back({0, 2, 1, 0, 1e-3});
    n.isrcs.push_back({3, 0, 1, 2e-3});
    n.out("2", "0");
    n.out("3", "0");
    const dk::Sys s = dk::Compiler().compile(n, 48000);
    ASSERT_TRUE(s.ok);
    // The current source names input 1, which is enough to raise the input count to 2 although
    // only input 0 has a voltage source.
    ASSERT_EQ(s.nin, 2);
    EXPECT_NEAR(s.Zou(0, 0), 0.5, 1e-15);
    EXPECT_NEAR(s.Zou(0, 1), 0.0, 1e-15);
    EXPECT_NEAR(s.Zou(1, 0), 0.0, 1e-15);
    EXPECT_NEAR(s.Zou(1, 1), -1.0, 1e-15);
}

// Without the tiny conductance node p would have an all-zero row and G could not be inverted.
// Matrix rows follow the order in which nodes are first named, ground left out, so p is row 1;
// ports keep their own order, so p is port 0. Hence Zpp(0,0) = -1 / 1e-12, and port 1 sees only
// the 100 ohm source.
TEST(Compiler, NodeTouchedOnlyByAPortGetsTinyConductance) {
    dk::Net n;
    n.src("a", 100, 0);
    n.port("p", "0");
    n.port("a", "0");
    dk::Sys s;
    dk::Branches br;
    dk::Mat G;
    dk::compileHead(n, 48000, s, br, G);
    EXPECT_EQ(G(1, 1), 1e-12);
    dk::Sys full = dk::Compiler().compile(n, 48000);
    ASSERT_TRUE(full.ok);
    EXPECT_DOUBLE_EQ(full.Zpp(0, 0), -1e12);
    EXPECT_DOUBLE_EQ(full.Zpp(1, 1), -100);
    EXPECT_EQ(full.Zpp(0, 1), 0.0);
}

// With no path to ground, G is [[0.01, -0.01], [-0.01, 0.01]], whose determinant is 0. The failure
// must leave the maps empty and the compiler marked invalid, so that no later compile corrects
// from an unusable inverse. The failed attempt is not counted: nFull is 1 after the repaired
// network compiles.
TEST(Compiler, SingularNetworkFailsAndNextCompileInvertsAfresh) {
    dk::Net bad;  // two nodes joined only to each other
    bad.r("a", "b", 100);
    bad.port("a", "b");
    dk::Compiler c;
    dk::Sys s = c.compile(bad, 48000);
    EXPECT_FALSE(s.ok);
    EXPECT_FALSE(c.valid);
    EXPECT_TRUE(s.Zpp.data.empty());
    EXPECT_EQ(s.pPred.rows(), 0);
    bad.r("b", "0", 100);
    s = c.compile(bad, 48000);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(c.nFull, 1u);
    EXPECT_EQ(c.nInc, 0u);
}

// The winding matrix has determinant 1 * 1 - 1 * 1 = 0. Both nodes have a resistive path to
// ground, so the windings are the only cause of failure here.
TEST(Compiler, UninvertibleWindingsFail) {
    dk::Net n;
    n.src("p", 10, 0);
    dk::Mat L(2, 2);
    L.data = {1, 1, 1, 1};
    n.coupled({{"p", "0"}, {"s", "0"}}, L);
    n.r("s", "0", 100);
    dk::Compiler c;
    EXPECT_FALSE(c.compile(n, 48000).ok);
    EXPECT_FALSE(c.valid);
}

// Later tests address its resistors by index: 0 is in-a, 1 is a-0, 2 is the 5 ohm a-b, 3 to 16
// join b to the t nodes and 17 to 30 ground them. Nodes are numbered by first use: in 1, a 2, b 3.
// Adding or reordering elements here shifts those indices.
dk::Net baseNet() {
    dk::Net n;
    n.src("in", 600, 0);
    n.r("in", "a", 1000);
    n.r("a", "0", 4700);
    n.r("a", "b", 5);
    n.c("b", "0", 1e-7);
    for (int k = 0; k < 14; ++k) n.r("b", "t" + std::to_string(k), 1000 + 100 * k);
    for (int k = 0; k < 14; ++k) n.r("t" + std::to_string(k), "0", 2000);
    n.port("a", "0");
    n.out("b", "0");
    return n;
}

TEST(Compiler, SameTopoComparesEverythingButResistorValues) {
    using Edit = std::function<void(dk::Net&)>;
    struct Case {
        const char* what;
        Edit edit;
        bool same;
    };
    dk::Mat L(1, 1);
    L.data = {0.1};
    const Case cases[] = {
        {"nothing", [](dk::Net&) {}, true},
        {"resistor value", [](dk::Net& n) { n.rs[0].v = 5; }, true},
        {"resistor node", [](dk::Net& n) { n.rs[0].b = 0; }, false},
        {"capacitor value", [](dk::Net& n) { n.cs[0].v = 2e-7; }, false},
        {"source resistance", [](dk::Net& n) { n.srcs[0].r = 601; }, false},
        {"source input", [](dk::Net& n) { n.srcs[0].in = 1; }, false},
        {"port nodes", [](dk::Net& n) { n.ports[0].b = 2; }, false},
        {"output nodes", [](dk::Net& n) { n.outs[0].a = 1; }, false},
        {"extra resistor", [](dk::Net& n) { n.r("a", "0", 1); }, false},
        {"extra vccs",
         [](dk::Net& n) {
             n.vccs.push_back({1, 0, 2, 0, 1e-3});
         },
         false},
        {"extra isrc",
         [](dk::Net& n) {
             n.isrcs.push_back({1, 0, 0, 1e-3});
         },
         false},
        {"extra winding set",
         [L](dk::Net& n) {
             n.coupled({{"a", "0"}}, L);
         },
         false},
        {"NaN capacitor", [](dk::Net& n) { n.cs[0].v = std::nan(""); }, false},
    };
    for (const Case& c : cases) {
        // Two separate copies are built for each case, and the edit touches only b, so one case
        // cannot carry over into the next.
        dk::Net a = baseNet(), b = baseNet();
        // NaN goes into both networks, so the values look alike yet must compare as different,
        // because NaN never equals itself.
        if (std::string(c.what) == "NaN capacitor") a.cs[0].v = std::nan("");
        c.edit(b);
        EXPECT_EQ(dk::Compiler::sameTopo(a, b), c.same) << c.what;
    }
    // Equal winding sets must match, so that the later mismatch can only come from the one changed
    // inductance.
    dk::Net a = baseNet(), b = baseNet();
    a.coupled({{"a", "0"}}, L);
    b.coupled({{"a", "0"}}, L);
    EXPECT_TRUE(dk::Compiler::sameTopo(a, b));
    b.cpls[0].L.data[0] = 0.2;
    EXPECT_FALSE(dk::Compiler::sameTopo(a, b));
    // Copying a back over b undoes the inductance change, leaving the two gains, 1e-3 against
    // 2e-3, as the only difference.
    b = a;
    b.vccs.push_back({1, 0, 2, 0, 1e-3});
    a.vccs.push_back({1, 0, 2, 0, 2e-3});
    EXPECT_FALSE(dk::Compiler::sameTopo(a, b));
}

// Which path a compilation takes after a warm-up compile of baseNet().
TEST(Compiler, PathChoice) {
    using Edit = std::function<void(dk::Net&, double&)>;
    struct Case {
        const char* what;
        Edit edit;
        bool incremental;
    };
    // The cases bracket the conditions for a correction. A low resistance rules it out whether it
    // is the old value (5 ohm) or the new one (9 ohm), twelve moved resistors are allowed but
    // thirteen are not, and even a tiny change of sample rate needs a full inversion.
    const Case cases[] = {
        {"no change", [](dk::Net&, double&) {}, true},
        {"1k to 2k", [](dk::Net& n, double&) { n.rs[0].v = 2000; }, true},
        {"5 to 50 ohm", [](dk::Net& n, double&) { n.rs[2].v = 50; }, false},
        {"down to 9 ohm", [](dk::Net& n, double&) { n.rs[0].v = 9; }, false},
        {"12 changed",
         [](dk::Net& n, double&) {
             for (int k = 3; k < 15; ++k) n.rs[k].v *= 1.5;
         },
         true},
        {"13 changed",
         [](dk::Net& n, double&) {
             for (int k = 3; k < 16; ++k) n.rs[k].v *= 1.5;
         },
         false},
        {"fs change", [](dk::Net&, double& fs) { fs = 48000.000001; }, false},
        {"capacitor change", [](dk::Net& n, double&) { n.cs[0].v = 1.1e-7; }, false},
    };
    for (const Case& c : cases) {
        dk::Compiler comp;
        dk::Net n = baseNet();
        double fs = 48000;
        ASSERT_TRUE(comp.compile(n, fs).ok);
        c.edit(n, fs);
        const dk::Mat before = comp.zinv;
        const dk::Sys s = comp.compile(n, fs);
        // The warm-up compile already counts as one full inversion, so the second compile leaves
        // nFull at 1 if it corrected and at 2 if it inverted.
        EXPECT_EQ(comp.nInc, c.incremental ? 1u : 0u) << c.what;
        EXPECT_EQ(comp.nFull, c.incremental ? 1u : 2u) << c.what;
        if (std::string(c.what) == "no change") {
            EXPECT_EQ(comp.zinv.data, before.data);
        }
        // Whichever path was taken, the result must agree with that of a compiler that has no
        // earlier state.
        expectSameSys(s, dk::Compiler().compile(n, fs), 1e-9);
    }
}

// Corrections start from the last full inversion: a long glide never inverts
// again and does not drift from a fresh compile, and only resistors moved
// away from that inversion, in one compile or across many, count towards
// the limit that forces the next one.
TEST(Compiler, GlideCorrectsFromTheLastFullInversion) {
    dk::Compiler comp;
    dk::Net n = baseNet();
    comp.compile(n, 48000);
    dk::Sys s;
    for (int k = 1; k <= 400; ++k) {
        // The two values stay within 100 to 1900 and 700 to 8700 ohm, clear of the low resistances
        // that force an inversion. Only these two resistors are ever away from the base, however
        // many compiles pass.
        n.rs[0].v = 1000 + 900 * std::sin(0.05 * k);
        n.rs[1].v = 4700 - 4000 * std::sin(0.05 * k);
        s = comp.compile(n, 48000);
    }
    EXPECT_EQ(comp.nFull, 1u);
    EXPECT_EQ(comp.nInc, 400u);
    expectSameSys(s, dk::Compiler().compile(n, 48000), 1e-11);

    // Ten more resistors, one per compile, make twelve away from the inversion.
    for (int k = 4; k < 14; ++k) {
        n.rs[k].v *= 1.1;
        s = comp.compile(n, 48000);
        ASSERT_EQ(comp.nFull, 1u) << k;
    }
    expectSameSys(s, dk::Compiler().compile(n, 48000), 1e-11);
    // This is the thirteenth resistor away from the inversion, so the compile inverts and the
    // current values become the new base. Resistor 0 then counts as one moved resistor again, and
    // the change to 1500 is a correction.
    n.rs[14].v *= 1.1;
    comp.compile(n, 48000);
    EXPECT_EQ(comp.nFull, 2u);
    n.rs[0].v = 1500;
    s = comp.compile(n, 48000);
    EXPECT_EQ(comp.nFull, 2u);
    expectSameSys(s, dk::Compiler().compile(n, 48000), 1e-11);
}

// A random network with every element kind, ports and a winding set.
dk::Net randomNet(std::mt19937& rng) {
    std::uniform_int_distribution<int> node(0, 11);
    // Drawing the logarithm uniformly spreads the resistances evenly over the decades from 20 ohm
    // to 200k.
    std::uniform_real_distribution<double> logR(std::log(20.0), std::log(2e5));
    dk::Net n;
    auto name = [](int k) { return k == 0 ? std::string("0") : "n" + std::to_string(k); };
    // This chain joins each node to the one before it, down to ground, so no random choice below
    // can leave a node floating.
    for (int k = 1; k <= 11; ++k) n.r(name(k), name(k - 1), std::exp(logR(rng)));
    for (int k = 0; k < 14; ++k) {
        int a = node(rng), b = node(rng);
        // A resistor needs two different nodes; on a tie the second moves to the next one,
        // wrapping from 11 to 0.
        if (a == b) b = (a + 1) % 12;
        n.r(name(a), name(b), std::exp(logR(rng)));
    }
    for (int k = 0; k < 4; ++k) n.c(name(1 + k * 2), name(node(rng) / 2), 1e-9 * (1 + k));
    n.src(name(1), 600, 0);
    n.src(name(5), 1e4, 1);
    dk::Mat L(2, 2);
    // The mutual term is 0.9 * sqrt(2.0 * 0.5) = 0.9, so the determinant is 1 - 0.81 = 0.19 and
    // the windings can be inverted.
    L.data = {2.0, 0.9 * std::sqrt(2.0 * 0.5), 0.9 * std::sqrt(2.0 * 0.5), 0.5};
    n.coupled({{name(3), name(0)}, {name(9), name(10)}}, L);
    for (int k = 0; k < 5; ++k) n.port(name(2 + k), name(0));
    n.port(name(7), name(8));
    n.out(name(11), name(0));
    n.out(name(4), name(6));
    return n;
}

TEST(Compiler, IncrementalEqualsFullAfterRandomResistorChanges) {
    std::mt19937 rng(42);
    for (int net = 0; net < 4; ++net) {
        dk::Net n = randomNet(rng);
        dk::Compiler comp;
        ASSERT_TRUE(comp.compile(n, 44100).ok);
        dk::Net inverted = n;  // the network of the last full inversion
        std::uniform_int_distribution<int> pick(0, static_cast<int>(n.rs.size()) - 1);
        std::uniform_int_distribution<int> count(1, 6);
        // The lower end of 10.5 ohm keeps the low-resistance rule out of play, so the number of
        // moved resistors alone decides the path.
        std::uniform_real_distribution<double> logR(std::log(10.5), std::log(5e5));
        for (int round = 0; round < 40; ++round) {
            const int m = count(rng);
            for (int k = 0; k < m; ++k) n.rs[pick(rng)].v = std::exp(logR(rng));
            int away = 0;
            // Counts by value against the last inversion, not by m: one resistor may be picked
            // twice in a round, and changes from earlier rounds still count.
            for (std::size_t k = 0; k < n.rs.size(); ++k) away += n.rs[k].v != inverted.rs[k].v;
            const uint64_t inc = comp.nInc;
            const dk::Sys s = comp.compile(n, 44100);
            EXPECT_EQ(comp.nInc, away <= 12 ? inc + 1 : inc);
            // More than twelve moved resistors forced an inversion, so the test's own copy of the
            // base has to follow.
            if (away > 12) inverted = n;
            expectSameSys(s, dk::Compiler().compile(n, 44100), 1e-8);
        }
        // A round moves at most six resistors, so at least two corrections follow each inversion.
        // Even the worst case gives 27 corrections in 40 rounds.
        EXPECT_GE(comp.nInc, 8u);
    }
}

TEST(Csr, DenseExactlyWhenWideAndFull) {
    struct Case {
        int cols;
        int filled;  // per row
        bool allow;
        bool dense;
    };
    // At 10 columns, 4 per row stores 12 of 30 entries and goes dense, while 3 per row stores 8 of
    // 30 and stays sparse. Seven columns stay sparse even with both used rows full, eight do not,
    // and allow = false overrides a good fill.
    const Case cases[] = {{10, 6, true, true},    {10, 4, true, true}, {10, 3, true, false},
                          {10, 10, false, false}, {7, 7, true, false}, {8, 6, true, true}};
    for (const Case& c : cases) {
        dk::Sys::Csr m;
        m.rowPtr = {0};
        std::vector<double> full(3 * c.cols, 0.0);
        for (int r = 0; r < 3; ++r) {
            if (r == 1) {  // an empty row
                // Repeating the previous offset marks the row as empty, since row r spans
                // rowPtr[r] to rowPtr[r + 1].
                m.rowPtr.push_back(static_cast<int>(m.val.size()));
                continue;
            }
            // Two of the three rows hold entries, so each gets half as many again to keep the
            // average at filled, capped at the row's width.
            for (int k = 0; k < c.filled * 3 / 2 && k < c.cols; ++k) {
                m.col.push_back(k);
                m.val.push_back(0.5 + k + r);
                full[r * c.cols + k] = 0.5 + k + r;
            }
            m.rowPtr.push_back(static_cast<int>(m.val.size()));
        }
        // Runs once the rows are complete, as it settles from their fill whether the dense copy dd
        // is built.
        m.fin(c.cols, c.allow);
        EXPECT_EQ(m.dense, c.dense) << c.cols << " " << c.filled;
        EXPECT_EQ(m.dd.empty(), !c.dense);
        // Starting y at 99 shows that apply overwrites its output: the empty row must come out as
        // 0.
        std::vector<double> x(c.cols), y(3, 99.0);
        for (int k = 0; k < c.cols; ++k) x[k] = 1.0 + 0.25 * k;
        m.apply(x.data(), y.data());
        for (int r = 0; r < 3; ++r) {
            double s = 0;
            for (int k = 0; k < c.cols; ++k) s += full[r * c.cols + k] * x[k];
            EXPECT_DOUBLE_EQ(y[r], s);
        }
    }
}

// The dense product must give each row exactly the scalar sum in column
// order (zeros included) at two and four lanes, and that sum within a few
// roundings of the terms' magnitudes on the fused path, for row counts that
// fill the four-panel blocks, leave one to three panels and end in a partial
// panel, and column counts below and above the fused chains' stride.
TEST(Csr, DenseProductIsTheColumnOrderSum) {
    using dk::lanes::Path;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int rows : {1, 4, 7, 9, 13, 16, 21, 29, 51}) {
        for (int cols : {9, 29, 87}) {
            dk::Sys::Csr m;
            m.rowPtr = {0};
            std::vector<double> full(static_cast<size_t>(rows) * cols, 0.0);
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < cols; ++c) {
                    if (u(rng) < -0.6) continue;  // about 20 % exact zeros
                    const double v = u(rng) * std::exp(20 * u(rng));
                    m.col.push_back(c);
                    m.val.push_back(v);
                    full[static_cast<size_t>(r) * cols + c] = v;
                }
                m.rowPtr.push_back(static_cast<int>(m.val.size()));
            }
            m.fin(cols, true);
            // A map left sparse would not run the dense product, and the checks below would pass
            // without testing it.
            ASSERT_TRUE(m.dense);
            std::vector<double> x(cols);
            for (double& e : x) e = u(rng) * std::exp(20 * u(rng));
            std::vector<double> want(rows), size(rows);
            for (int r = 0; r < rows; ++r) {
                double s = 0, a = 0;
                for (int c = 0; c < cols; ++c) {
                    const double t = full[static_cast<size_t>(r) * cols + c] * x[c];
                    s += t;
                    a += std::fabs(t);
                }
                want[r] = s;
                size[r] = a;
            }
            for (Path p : {Path::Narrow, Path::Wide, Path::Fused}) {
                // setPath returns the path now in force, so a different answer means this one is
                // not available and is skipped.
                if (dk::lanes::setPath(p) != p) continue;
                const char* name = p == Path::Narrow ? "two lanes" : p == Path::Wide ? "four lanes" : "fused";
                // The extra element past the last row keeps its 99 unless a partial panel is
                // stored at full width.
                std::vector<double> y(rows + 1, 99.0);
                m.apply(x.data(), y.data());
                if (p != Path::Fused) {
                    EXPECT_EQ(std::memcmp(y.data(), want.data(), rows * sizeof(double)), 0)
                        << rows << "x" << cols << ", " << name;
                } else {
                    // The bound grows with the number of terms and their magnitudes, not with the
                    // result, which may be small through cancellation. For 87 columns it is about
                    // 3.5e-14 times size[r].
                    for (int r = 0; r < rows; ++r)
                        EXPECT_LE(std::fabs(y[r] - want[r]), 4e-16 * cols * size[r])
                            << rows << "x" << cols << ", row " << r;
                }
                EXPECT_EQ(y[rows], 99.0) << "wrote past the last row, " << name;
            }
        }
    }
    dk::lanes::setPath(dk::lanes::best());
}

// A rows x cols map with entries where u(rng) >= skipBelow, of magnitudes
// spread over e^-spread..e^spread, made dense.
dk::Sys::Csr randomDense(std::mt19937& rng, int rows, int cols, double skipBelow, double spread) {
    std::uniform_real_distribution<double> u(-1, 1);
    dk::Sys::Csr m;
    m.rowPtr = {0};
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            // u is uniform on -1 to 1, so the skipped share is (skipBelow + 1) / 2: -0.6 drops 20
            // % of the entries and -0.2 drops 40 %.
            if (u(rng) < skipBelow) continue;
            m.col.push_back(c);
            m.val.push_back(u(rng) * std::exp(spread * u(rng)));
        }
        m.rowPtr.push_back(static_cast<int>(m.val.size()));
    }
    m.fin(cols, true);
    return m;
}

// The first rows of a dense map come from its sparse entries: the plain
// loop's column-order sum exactly, within rounding of the whole product on
// every path, and nothing written past them; all rows are the product.
TEST(Csr, FirstRowsAreTheProductsRows) {
    using dk::lanes::Path;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    const int rows = 6, cols = 87;
    const dk::Sys::Csr m = randomDense(rng, rows, cols, -0.2, 10);
    ASSERT_TRUE(m.dense);
    std::vector<double> x(cols);
    for (double& e : x) e = u(rng) * std::exp(10 * u(rng));
    for (Path p : {Path::Narrow, Path::Wide, Path::Fused}) {
        if (dk::lanes::setPath(p) != p) continue;
        std::vector<double> whole(rows);
        m.apply(x.data(), whole.data());
        // With six rows, 6 and 9 both ask for the whole map; a count beyond the last row must act
        // as all rows and not run past y.
        for (int first : {1, 2, 5, 6, 9}) {
            std::vector<double> y(rows, 99.0);
            m.applyFirst(x.data(), y.data(), first);
            for (int r = 0; r < rows; ++r) {
                if (r >= first) {
                    EXPECT_EQ(y[r], 99.0) << "row " << r << " of the first " << first;
                    continue;
                }
                double plain = 0, size = 0;
                // Sums the stored entries in the same order as the partial product, which is why
                // exact equality can be demanded when first is below rows.
                for (int e = m.rowPtr[r]; e < m.rowPtr[r + 1]; ++e) {
                    plain += m.val[e] * x[m.col[e]];
                    size += std::fabs(m.val[e] * x[m.col[e]]);
                }
                // All of them are the whole product.
                EXPECT_EQ(y[r], first < rows ? plain : whole[r]) << "row " << r << " of the first " << first;
                // The whole product may fuse or group its terms differently from the sparse loop,
                // so the two agree only to rounding, scaled by the terms' magnitudes.
                EXPECT_NEAR(y[r], whole[r], 1e-14 * size) << "row " << r << " on " << static_cast<int>(p);
            }
        }
    }
    dk::lanes::setPath(dk::lanes::best());
}

// The two products of a stereo pair in one pass must give each the bits of
// its own product on every path, over the same shapes: a lane of one
// channel's sum taken in the other's chain, order or half shows as a bit.
TEST(Csr, PairedProductGivesEachProductsBits) {
    using dk::lanes::Path;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int rows : {1, 4, 7, 9, 13, 16, 21, 29, 51}) {
        for (int cols : {9, 29, 87}) {
            const dk::Sys::Csr m = randomDense(rng, rows, cols, -0.6, 20);
            ASSERT_TRUE(m.dense);
            std::vector<double> x0(cols), x1(cols);
            for (double& e : x0) e = u(rng) * std::exp(20 * u(rng));
            // The second input has a different scale and spread from the first, so a value taken
            // from the wrong channel changes the sum.
            for (double& e : x1) e = 1e3 * u(rng);
            for (Path p : {Path::Narrow, Path::Wide, Path::Fused}) {
                if (dk::lanes::setPath(p) != p) continue;
                std::vector<double> y0(rows + 1, 99.0), y1(rows + 1, 99.0), w0(rows), w1(rows);
                // Takes the dense array directly, so it depends on the assertion above that the
                // map went dense.
                dk::panels::product2(m.dd.data(), rows, cols, x0.data(), x1.data(), y0.data(), y1.data());
                // The reference is the single product on the same path, since the fused path may
                // round differently from the other two.
                m.apply(x0.data(), w0.data());
                m.apply(x1.data(), w1.data());
                EXPECT_EQ(std::memcmp(y0.data(), w0.data(), rows * sizeof(double)), 0) << rows << "x" << cols;
                EXPECT_EQ(std::memcmp(y1.data(), w1.data(), rows * sizeof(double)), 0) << rows << "x" << cols;
                EXPECT_TRUE(y0[rows] == 99.0 && y1[rows] == 99.0) << "wrote past the last row";
            }
        }
    }
    dk::lanes::setPath(dk::lanes::best());
}

}  // namespace
