/*
 * Checks the circuit description that krt::build makes from component values and settings: nodes,
 * element values, windings, sources, device ports and outputs. No signal is simulated. Helpers
 * look up elements by node name and compare two circuits by topology or by value. A first group of
 * tests states rules over all switch combinations, such as knobs changing values but never
 * topology; the others pin single parts of the circuit to expected numbers. Node indices are
 * meaningful only within the net they came from, so names are resolved anew for each circuit.
 */
#include "krt/build.hpp"
#include "krt/tube.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// Default settings with a few changes made by f, so a test names just what it varies.
krt::Setting with(std::function<void(krt::Setting&)> f) {
    krt::Setting s;
    f(s);
    return s;
}

// Builds with the default component values. Node names in extra become additional outputs after
// the fixed ones.
krt::Built make(const krt::Setting& s, const Names* extra = nullptr) { return krt::build(krt::Parts{}, s, extra); }

// Node names by index; index 0 is ground.
Names nodesInOrder(const dk::Net& n) {
    // nn does not count ground, hence the extra entry. An index beyond nn makes at() throw, and an
    // index without a name would stay an empty string.
    Names names(static_cast<size_t>(n.nn) + 1, "");
    names[0] = "0";
    for (const auto& [name, idx] : n.nodes) names.at(static_cast<size_t>(idx)) = name;
    return names;
}

// Gives -1 for an unknown name, which lets the tests check that a node does not exist.
int idx(const dk::Net& n, const std::string& name) {
    if (name == "0") return 0;
    auto it = n.nodes.find(name);
    return it == n.nodes.end() ? -1 : it->second;
}

// Resistors and capacitors have no direction, so either order of the ends counts.
bool joins(int a, int b, int x, int y) { return (a == x && b == y) || (a == y && b == x); }

// Values of all resistors (or capacitors) between two named nodes, either way round.
std::vector<double> between(const dk::Net& n, const std::vector<dk::Net::R2>& list, const std::string& a,
                            const std::string& b) {
    std::vector<double> v;
    // An unknown name gives -1, which matches no element, so the result is then an empty list and
    // not an error.
    const int x = idx(n, a), y = idx(n, b);
    for (const auto& e : list)
        if (joins(e.a, e.b, x, y)) v.push_back(e.v);
    // Sorting makes the result independent of build order, so tests can write expected lists in
    // rising order. Parallel parts stay separate: 22 kohm and 100 kohm between the same nodes give
    // two entries.
    std::sort(v.begin(), v.end());
    return v;
}
std::vector<double> rAt(const krt::Built& b, const std::string& a, const std::string& c) {
    return between(b.net, b.net.rs, a, c);
}
std::vector<double> cAt(const krt::Built& b, const std::string& a, const std::string& c) {
    return between(b.net, b.net.cs, a, c);
}

// Empty when a and b have the same topology: nodes, element node pairs, capacitor
// values, windings and their inductances, sources, ports, outputs and devices
// (all but the multiplier k); otherwise the first difference found.
std::string topoDiff(const krt::Built& a, const krt::Built& b) {
    // The first check compares the whole map from name to index, so equal topology also means
    // equal numbering. Later checks can then compare plain indices.
    const dk::Net &x = a.net, &y = b.net;
    if (x.nodes != y.nodes || x.nn != y.nn) return "nodes";
    if (x.rs.size() != y.rs.size()) return "resistor count";
    // Resistor values are left out on purpose of the comparison, because the knobs act through
    // them. Capacitor values below do count.
    for (size_t i = 0; i < x.rs.size(); ++i)
        if (x.rs[i].a != y.rs[i].a || x.rs[i].b != y.rs[i].b) return "resistor " + std::to_string(i);
    if (x.cs.size() != y.cs.size()) return "capacitor count";
    for (size_t i = 0; i < x.cs.size(); ++i)
        if (x.cs[i].a != y.cs[i].a || x.cs[i].b != y.cs[i].b || x.cs[i].v != y.cs[i].v)
            return "capacitor " + std::to_string(i);
    if (x.cpls.size() != y.cpls.size()) return "winding sets";
    for (size_t i = 0; i < x.cpls.size(); ++i)
        if (x.cpls[i].w != y.cpls[i].w || x.cpls[i].L.rows != y.cpls[i].L.rows ||
            x.cpls[i].L.data != y.cpls[i].L.data)
            return "winding set " + std::to_string(i);
    // Source resistance and input number are part of the topology here, unlike ordinary resistor
    // values.
    if (x.srcs.size() != y.srcs.size()) return "source count";
    for (size_t i = 0; i < x.srcs.size(); ++i)
        if (x.srcs[i].node != y.srcs[i].node || x.srcs[i].r != y.srcs[i].r || x.srcs[i].in != y.srcs[i].in)
            return "source " + std::to_string(i);
    if (x.ports.size() != y.ports.size()) return "port count";
    for (size_t i = 0; i < x.ports.size(); ++i)
        if (x.ports[i].a != y.ports[i].a || x.ports[i].b != y.ports[i].b) return "port " + std::to_string(i);
    if (x.outs.size() != y.outs.size()) return "output count";
    for (size_t i = 0; i < x.outs.size(); ++i)
        if (x.outs[i].a != y.outs[i].a || x.outs[i].b != y.outs[i].b) return "output " + std::to_string(i);
    // The builder is expected to use neither kind. One of them present in either circuit is
    // reported, even when both circuits have the same.
    if (!x.vccs.empty() || !y.vccs.empty() || !x.isrcs.empty() || !y.isrcs.empty()) return "controlled sources";
    if (a.devs.size() != b.devs.size()) return "device count";
    for (size_t i = 0; i < a.devs.size(); ++i) {
        const dk::Dev &d = a.devs[i], &e = b.devs[i];
        // par is compared as a pointer, so both devices must refer to the same table. The
        // multiplier k is skipped, since the mismatch setting changes it.
        if (d.type != e.type || d.port0 != e.port0 || d.np != e.np || d.par != e.par || d.dyn != e.dyn ||
            d.ns != e.ns || !std::equal(d.lim, d.lim + 8, e.lim))
            return "device " + std::to_string(i);
    }
    if (a.stage != b.stage) return "stages";
    // These indices tell users of the circuit where each tube's ports begin, so they must stay put
    // when a knob moves.
    if (a.pV1B != b.pV1B || a.pV1A != b.pV1A || a.pV2B != b.pV2B || a.pV2A != b.pV2A || a.pAmpV1A != b.pAmpV1A ||
        a.pPI != b.pPI || a.p6550A != b.p6550A || a.p6550B != b.p6550B)
        return "port indices";
    return "";
}

// The counterpart of topoDiff: it looks at what that leaves out, resistor values and the
// multiplier k. The device loop runs over a's count, so b must have at least as many devices.
bool sameValues(const krt::Built& a, const krt::Built& b) {
    if (a.net.rs.size() != b.net.rs.size()) return false;
    for (size_t i = 0; i < a.net.rs.size(); ++i)
        if (a.net.rs[i].v != b.net.rs[i].v) return false;
    for (size_t i = 0; i < a.devs.size(); ++i)
        if (a.devs[i].k != b.devs[i].k) return false;
    return true;
}

// Every topology the builder can make.
std::vector<krt::Setting> allTopologies() {
    std::vector<krt::Setting> all;
    // Three supplies times 32 switch patterns make 96 settings. Bits 0 to 4 are balOut,
    // preampOnly, tap2, ultraLo and jack15; 13, binary 01101, sets balOut, tap2 and ultraLo.
    for (int supply : {0, 1, 2})
        for (int bits = 0; bits < 32; ++bits) {
            krt::Setting s;
            s.supply = supply;
            s.balOut = bits & 1;
            s.preampOnly = (bits & 2) != 0;
            s.tap2 = (bits >> 2) & 1;
            s.ultraLo = (bits & 8) != 0;
            s.jack15 = (bits >> 4) & 1;
            all.push_back(s);
        }
    return all;
}

// Names the switch settings in failure messages, since the loops would otherwise not show which of
// the 96 failed.
std::string describe(const krt::Setting& s) {
    std::ostringstream o;
    o << "supply " << s.supply << " balOut " << s.balOut << " preampOnly " << s.preampOnly << " tap2 " << s.tap2
      << " ultraLo " << s.ultraLo << " jack15 " << s.jack15;
    return o.str();
}

TEST(Netlist, NodesAreNumberedInBuildOrder) {
    // The simple supply, full amplifier: names are case-sensitive (kb / kB,
    // gb / gB, Mw / mw are different nodes).
    const Names simple = {"0",   "Bp",  "in",   "G1",  "K1",  "A1",  "Bd",   "X",   "L",   "Xr",  "T",   "U",
                          "M",   "R20", "gw",   "G2",  "K2",  "A2",  "Kt2",  "N",   "P",   "B1n", "bw",  "B2n",
                          "Q",   "TT",  "TB",   "Qr",  "G3",  "K3",  "A3",   "Kt3", "A3c", "Kn",  "mc",  "mw",
                          "mr",  "mwa", "t3",   "t3a", "t2",  "t2a", "t1",   "F5",  "F4",  "F3",  "F2",  "F1",
                          "Mw",  "G4",  "K4",   "Kt4", "PO",  "pi",  "pg",   "pk",  "pa",  "F",   "s4",  "gb",
                          "kt",  "kb",  "pb",   "dgA", "dkA", "dpA", "B365", "dgB", "dkB", "dpB", "dnA", "fgA",
                          "bwA", "fkA", "B380", "NEG", "gA",  "SCR", "sA",   "kA",  "aA",  "dnB", "fgB", "bwB",
                          "fkB", "gB",  "sB",   "kB",  "aB",  "aAw", "aBw",  "s2w", "s2",  "s4w", "B1"};
    // The position in the list is the node index, so creating a node earlier or later in the
    // builder fails here even when the circuit is electrically the same.
    EXPECT_EQ(nodesInOrder(make(krt::Setting{}).net), simple);

    // The schematic supply: the preamp hangs on B343, the power-amp front end on B345.
    const Names schematic = {
        "0",    "in",  "G1",   "K1",   "A1",  "B343", "Bd",   "X",   "L",    "Xr",  "T",   "U",   "M",
        "R20",  "gw",  "G2",   "K2",   "A2",  "Kt2",  "N",    "P",   "B1n",  "bw",  "B2n", "Q",   "TT",
        "TB",   "Qr",  "G3",   "K3",   "A3",  "Kt3",  "A3c",  "Kn",  "mc",   "mw",  "mr",  "mwa", "t3",
        "t3a",  "t2",  "t2a",  "t1",   "F5",  "F4",   "F3",   "F2",  "F1",   "Mw",  "G4",  "K4",  "Kt4",
        "PO",   "pi",  "pg",   "pk",   "pa",  "F",    "B345", "s4",  "gb",   "kt",  "kb",  "pb",  "dgA",
        "dkA",  "dpA", "B365", "dgB",  "dkB", "dpB",  "dnA",  "fgA", "bwA",  "NEG", "btA", "bbA", "fkA",
        "B380", "gA",  "SCR",  "sA",   "kA",  "aA",   "dnB",  "fgB", "bwB",  "btB", "bbB", "fkB", "gB",
        "sB",   "kB",  "aB",   "negr", "aAw", "aBw",  "hvr",  "B1",  "scrr", "s2w", "s2",  "s4w", "B470"};
    // Supply 1 has no Bp, so numbering already differs from the second entry on.
    EXPECT_EQ(nodesInOrder(make(with([](auto& s) { s.supply = 1; })).net), schematic);
}

TEST(Netlist, KnobsChangeValuesNeverTopology) {
    // The order matters: the check below exempts the mismatch by its position, 5. freq appears
    // twice, at the top position and at -3, which is limited to position 0, and both must differ
    // from the default to have an effect.
    const std::vector<std::function<void(krt::Setting&)>> knobs = {
        [](auto& s) { s.gain = 0.93; },  [](auto& s) { s.bass = 0.1; },     [](auto& s) { s.mid = 0.77; },
        [](auto& s) { s.treble = 0.0; }, [](auto& s) { s.master = 1.0; },   [](auto& s) { s.mismatch = 0.08; },
        [](auto& s) { s.freq = 4; },     [](auto& s) { s.ultraHi = true; }, [](auto& s) { s.taper = 2; },
        [](auto& s) { s.freq = -3; },
    };
    for (const krt::Setting& base : allTopologies()) {
        // The reference is rebuilt for each base setting, so a knob is compared against the same
        // switch positions.
        const krt::Built ref = krt::build(krt::Parts{}, base, nullptr);
        for (size_t k = 0; k < knobs.size(); ++k) {
            krt::Setting s = base;
            knobs[k](s);
            const krt::Built b = krt::build(krt::Parts{}, s, nullptr);
            EXPECT_EQ(topoDiff(ref, b), "") << "knob " << k << ", " << describe(base);
            // The mismatch has no tubes to act on in the preamp alone.
            if (!(k == 5 && base.preampOnly)) {
                // A knob that leaves all values alone would pass the topology check without doing
                // anything; this catches one that is not connected.
                EXPECT_FALSE(sameValues(ref, b)) << "knob " << k << " has no effect, " << describe(base);
            }
        }
    }
}

TEST(Netlist, SwitchesThatChangeTopologyDo) {
    const std::vector<std::function<void(krt::Setting&)>> flips = {
        [](auto& s) { s.supply = 1; }, [](auto& s) { s.balOut = 1; },     [](auto& s) { s.preampOnly = true; },
        [](auto& s) { s.tap2 = 1; },   [](auto& s) { s.ultraLo = true; }, [](auto& s) { s.jack15 = 1; },
    };
    const krt::Built ref = make(krt::Setting{});
    // Each switch is flipped alone from the defaults. ultraLo belongs here because it adds and
    // removes resistors, whereas ultraHi just changes one value and is tested among the knobs.
    for (size_t k = 0; k < flips.size(); ++k) EXPECT_NE(topoDiff(ref, make(with(flips[k]))), "") << k;
}

TEST(Netlist, NoNodeFloatsOrDangles) {
    // Every node reaches ground through resistors, sources, windings or device
    // ports (the schematic supply's screen reservoir is loaded only by its
    // tubes), and every node joins at least two element terminals. A misspelt
    // name breaks one or the other.
    for (const krt::Setting& s : allTopologies()) {
        const krt::Built b = make(s);
        const dk::Net& n = b.net;
        std::vector<int> root(static_cast<size_t>(n.nn) + 1);
        std::vector<int> uses(static_cast<size_t>(n.nn) + 1, 0);
        std::iota(root.begin(), root.end(), 0);
        // Finds the representative of a group of connected nodes and shortens the path on the way
        // back. It is a std::function because a lambda cannot easily call itself.
        std::function<int(int)> find = [&](int x) { return root[x] == x ? x : root[x] = find(root[x]); };
        // Every element counts as a use of both its ends, but only conducting ones merge the two
        // groups. A node held by capacitors alone therefore counts as used and still floats.
        auto join = [&](int x, int y, bool conducts) {
            ++uses[x];
            ++uses[y];
            if (conducts) root[find(x)] = find(y);
        };
        for (const auto& r : n.rs) join(r.a, r.b, true);
        for (const auto& c : n.cs) join(c.a, c.b, false);
        // A source has one named node and its other end is ground, so it ties that node to ground.
        for (const auto& src : n.srcs) join(src.node, 0, true);
        for (const auto& c : n.cpls)
            for (const auto& [wa, wb] : c.w) join(wa, wb, true);
        // Device ports count as conducting, which is what gives a tube-loaded node its path.
        for (const auto& port : n.ports) join(port.a, port.b, true);
        const Names names = nodesInOrder(n);
        // Starts at 1 because ground needs no check. A node is grounded when its group's
        // representative is that of node 0.
        for (int i = 1; i <= n.nn; ++i) {
            EXPECT_EQ(find(i), find(0)) << names[i] << " floats, " << describe(s);
            EXPECT_GE(uses[i], 2) << names[i] << " dangles, " << describe(s);
        }
        // A resistor with both ends on one node does nothing and hints at a wrong name; both ends
        // on ground are tolerated. For capacitors even that is refused below.
        for (const auto& r : n.rs)
            EXPECT_TRUE(r.a != r.b || r.a == 0) << names[r.a] << " shorted, " << describe(s);
        for (const auto& c : n.cs) EXPECT_NE(c.a, c.b) << names[c.a] << ", " << describe(s);
    }
}

// Where each component value sits, for the two supplies.
struct Placed {
    // True for a capacitor, false for a resistor; it selects the list that is searched.
    bool cap;
    const char *a, *b;
    // A pointer to the member rather than a value, so that the test can change the part first and
    // then look for the changed number in the circuit.
    double krt::Parts::*field;
};

const std::vector<Placed>& placedBoth() {
    using P = krt::Parts;
    // Some fields appear twice because both halves of the push-pull stage use the same value, such
    // as cDg at dgA and dgB.
    static const std::vector<Placed> rows = {
        {false, "G1", "0", &P::rG1},      {false, "Bd", "A1", &P::rA1},     {true, "Bd", "0", &P::cDecA},
        {false, "K1", "0", &P::rK1},      {true, "K1", "0", &P::cK1},       {true, "A1", "X", &P::cA1X},
        {true, "X", "0", &P::cX},         {false, "X", "Xr", &P::rXXr},     {true, "Xr", "T", &P::cXrT},
        {false, "X", "L", &P::rXL},       {false, "L", "R20", &P::rLR20},   {false, "T", "0", &P::rT},
        {false, "U", "0", &P::rU},        {true, "L", "U", &P::cLU},        {true, "gw", "G2", &P::cGain},
        {false, "G2", "Kt2", &P::rG2},    {false, "K2", "Kt2", &P::rK2},    {false, "Kt2", "0", &P::rKt2},
        {true, "K2", "N", &P::cK2},       {false, "N", "0", &P::rN},        {true, "A2", "P", &P::cA2P},
        {false, "P", "B1n", &P::rPB1},    {true, "B1n", "bw", &P::cBass1},  {true, "bw", "B2n", &P::cBass2},
        {false, "B2n", "0", &P::rB2},     {false, "bw", "Q", &P::rBwQ},     {true, "P", "TT", &P::cTreble},
        {true, "TB", "0", &P::cTB},       {false, "Q", "Qr", &P::rQQr},     {true, "Qr", "G3", &P::cQrG3},
        {false, "G3", "Kt3", &P::rG3},    {false, "K3", "Kt3", &P::rK3},    {false, "Kt3", "0", &P::rKt3},
        {true, "A3", "A3c", &P::cA3},     {false, "A3c", "Kn", &P::rA3c},   {false, "Kn", "0", &P::rKn},
        {false, "mr", "Kn", &P::rMr},     {true, "K3", "mc", &P::cK3mc},    {true, "Mw", "G4", &P::cMaster},
        {true, "t3", "F5", &P::cF5},      {true, "t2", "F4", &P::cF4},      {true, "t2", "F3", &P::cF3},
        {true, "t1", "F2", &P::cF2},      {true, "t1", "F1", &P::cF1},      {false, "t1", "0", &P::rMidOff},
        {false, "G4", "Kt4", &P::rG4},    {false, "K4", "Kt4", &P::rK4},    {false, "Kt4", "0", &P::rKt4},
        {true, "K4", "PO", &P::cOut},     {false, "PO", "0", &P::rPO},      {false, "PO", "0", &P::rPO2},
        {false, "PO", "pi", &P::rPOpi},   {false, "pi", "pg", &P::rPiPg},   {false, "pg", "0", &P::rPg},
        {false, "pk", "F", &P::rPk},      {false, "F", "0", &P::rF},        {false, "s4", "F", &P::rFb},
        {true, "s4", "F", &P::cFb},       {true, "pa", "gb", &P::cPaGb},    {false, "gb", "kt", &P::rGb},
        {false, "kb", "kt", &P::rKb},     {false, "kt", "0", &P::rKt},      {true, "pb", "gb", &P::cPbGb},
        {true, "pb", "dgA", &P::cDg},     {true, "kb", "dgB", &P::cDg},     {false, "dgA", "0", &P::rDg},
        {false, "dgB", "0", &P::rDg},     {false, "dkA", "0", &P::rDk},     {false, "dkB", "0", &P::rDk},
        {false, "B365", "dpA", &P::rDp},  {false, "B365", "dpB", &P::rDp},  {true, "dpA", "dnA", &P::cDn},
        {true, "dpB", "dnB", &P::cDn},    {false, "dnA", "fgA", &P::rDnFg}, {false, "dnB", "fgB", &P::rDnFg},
        {false, "dnA", "bwA", &P::rDnBw}, {false, "dnB", "bwB", &P::rDnBw}, {false, "fkA", "NEG", &P::rFk},
        {false, "fkB", "NEG", &P::rFk},   {false, "s2w", "s2", &P::rSec2},  {false, "s4w", "s4", &P::rSec4},
        {true, "aAw", "aBw", &P::cPri},   {false, "aAw", "aBw", &P::rCore}, {true, "B1", "0", &P::cB1},
        {false, "B1", "0", &P::rB1},      {true, "B380", "0", &P::cB380},   {false, "B380", "B365", &P::rB365},
        {true, "B365", "0", &P::cB365},
    };
    return rows;
}

TEST(Netlist, ComponentsSitBetweenTheirNodes) {
    // Every value is made distinct first, so that a component taken from the
    // wrong field or placed between the wrong nodes shows.
    using P = krt::Parts;
    // rJack and rIn both lie between in and G1; these two are parallel at the default jack
    // setting.
    const std::vector<Placed> simple = {{false, "Bp", "Bd", &P::rDecA}, {false, "Bp", "A2", &P::rA2},
                                        {false, "Bp", "A3", &P::rA3},   {false, "Bp", "pa", &P::rPa},
                                        {false, "Bp", "pb", &P::rPb},   {false, "in", "G1", &P::rJack},
                                        {false, "in", "G1", &P::rIn}};
    // Parts of the schematic supply: its dropper chain from B1 through B470 to B345 and B343, and
    // the resistors on either side of the bias pots.
    const std::vector<Placed> schematic = {
        {false, "B343", "Bd", &P::rDecA}, {false, "B343", "A2", &P::rA2},     {false, "B343", "A3", &P::rA3},
        {false, "B345", "pa", &P::rPa},   {false, "B345", "pb", &P::rPb},     {false, "B1", "B470", &P::rB470},
        {true, "B470", "0", &P::cB470},   {false, "B470", "0", &P::rB470g},   {false, "B470", "B345", &P::rB345},
        {true, "B345", "0", &P::cB345},   {false, "B470", "B343", &P::rB343}, {true, "B343", "0", &P::cB343},
        {true, "NEG", "0", &P::cNeg},     {false, "NEG", "btA", &P::rNegBt},  {false, "NEG", "btB", &P::rNegBt},
        {false, "bbA", "0", &P::rBb},     {false, "bbB", "0", &P::rBb}};
    for (int supply : {0, 1}) {
        std::vector<Placed> rows = placedBoth();
        const std::vector<Placed>& more = supply == 0 ? simple : schematic;
        rows.insert(rows.end(), more.begin(), more.end());
        krt::Parts p;
        std::vector<double P::*> seen;
        for (const Placed& r : rows) {
            // A field shared by several rows is changed once. Scaling it again would make the
            // earlier number disagree with the later one.
            if (std::find(seen.begin(), seen.end(), r.field) != seen.end()) continue;
            // The first field grows by 0.1 %, the second by 0.2 % and so on. Parts with equal
            // defaults, such as two 100 kohm plate resistors, thus become distinguishable while
            // staying near their real values.
            p.*r.field *= 1.0 + 0.001 * static_cast<double>(seen.size() + 1);
            seen.push_back(r.field);
        }
        krt::Setting s;
        s.supply = supply;
        const krt::Built b = krt::build(p, s, nullptr);
        for (const Placed& r : rows) {
            const std::vector<double> v = r.cap ? cAt(b, r.a, r.b) : rAt(b, r.a, r.b);
            // Looks for membership and not for equality, because a node pair can hold several
            // parts: PO to ground has both rPO and rPO2.
            EXPECT_NE(std::find(v.begin(), v.end(), p.*r.field), v.end())
                << (r.cap ? "C " : "R ") << r.a << "-" << r.b << ", supply " << supply;
        }
    }
}

TEST(Netlist, InputJacks) {
    const krt::Built zero = make(krt::Setting{});
    // At the 0 dB jack the two resistors are in parallel in the signal path: 22 * 100 / 122 =
    // 18.03 kohm.
    EXPECT_EQ(rAt(zero, "in", "G1"), (std::vector<double>{22e3, 100e3}));
    EXPECT_EQ(rAt(zero, "G1", "0"), (std::vector<double>{3.3e6}));
    const std::vector<double> par = rAt(zero, "in", "G1");
    EXPECT_NEAR(1 / (1 / par[0] + 1 / par[1]), 18.03e3, 5);

    const krt::Built minus15 = make(with([](auto& s) { s.jack15 = 1; }));
    EXPECT_EQ(rAt(minus15, "in", "G1"), (std::vector<double>{100e3}));
    const std::vector<double> shunt = rAt(minus15, "G1", "0");
    // At the other jack the 22 kohm moves from the signal path to ground and forms a divider with
    // the 100 kohm.
    ASSERT_EQ(shunt, (std::vector<double>{22e3, 3.3e6}));
    const double lower = 1 / (1 / shunt[0] + 1 / shunt[1]);
    // 22 kohm parallel to 3.3 Mohm is 21.85 kohm, and 21.85 / 121.85 = 0.179, which is -14.9 dB.
    EXPECT_NEAR(20 * std::log10(lower / (100e3 + lower)), -14.9, 0.05);
}

TEST(Netlist, UltraSwitches) {
    const krt::Built off = make(krt::Setting{});
    EXPECT_EQ(rAt(off, "T", "0"), (std::vector<double>{3.3e6}));
    EXPECT_EQ(rAt(off, "U", "0"), (std::vector<double>{3.3e6}));
    // A closed contact is modelled as 0.1 ohm, which keeps the two nodes apart and the node list
    // unchanged.
    EXPECT_EQ(rAt(off, "L", "M"), (std::vector<double>{0.1}));
    EXPECT_EQ(rAt(off, "R20", "0"), (std::vector<double>{0.1}));
    // With ultra lo off there is no element at all between M and T, not even a large one. This is
    // one reason why the switch changes topology.
    EXPECT_TRUE(rAt(off, "M", "T").empty());
    EXPECT_EQ(rAt(off, "N", "0"), (std::vector<double>{100e3}));

    const krt::Built lo = make(with([](auto& s) { s.ultraLo = true; }));
    // The closed contact from L to M gives way to 220 kohm, while M is tied to T instead.
    EXPECT_EQ(rAt(lo, "L", "M"), (std::vector<double>{220e3}));
    EXPECT_EQ(rAt(lo, "M", "T"), (std::vector<double>{0.1}));
    // The contact lies in parallel with the fixed 3.3 Mohm, so both values appear, the smaller
    // first.
    EXPECT_EQ(rAt(lo, "U", "0"), (std::vector<double>{0.1, 3.3e6}));
    // An open contact is kept as 1 Gohm rather than removed, so R20 still has a resistor to
    // ground.
    EXPECT_EQ(rAt(lo, "R20", "0"), (std::vector<double>{1e9}));

    // Here the contact replaces the 100 kohm instead of joining it in parallel, so the number of
    // resistors stays the same.
    EXPECT_EQ(rAt(make(with([](auto& s) { s.ultraHi = true; })), "N", "0"), (std::vector<double>{0.1}));
}

TEST(Netlist, PotsFollowTheKnobs) {
    struct Case {
        std::function<void(krt::Setting&)> set;
        const char *a, *w, *b;
        // Expected resistance from the upper end to the wiper and from the wiper to the lower end.
        double aw, wb;
    };
    // At half travel taper 0 leaves 15 % below the wiper and taper 1 leaves 10 %: 900 and 100 kohm
    // of a 1 Mohm pot. Taper 2 is linear. Gain 1.7 is limited to 1, and a section at its end stop
    // keeps 1 ohm, never zero. Mid and master are linear whatever the taper: master at 0.5 with
    // taper 1 still gives 25 and 25 kohm.
    const Case cases[] = {
        {[](auto&) {}, "M", "gw", "0", 850e3, 150e3},
        {[](auto& s) { s.gain = 0.5, s.taper = 1; }, "M", "gw", "0", 900e3, 100e3},
        {[](auto& s) { s.gain = 1.7; }, "M", "gw", "0", 1, 1e6},
        {[](auto& s) { s.bass = 0; }, "B1n", "bw", "B2n", 1e6, 1},
        {[](auto& s) { s.treble = 0.5, s.taper = 2; }, "TT", "Q", "TB", 500e3, 500e3},
        {[](auto& s) { s.mid = 0.2; }, "mc", "mw", "mr", 40e3, 10e3},
        {[](auto& s) { s.master = 0, s.taper = 0; }, "Kn", "Mw", "0", 50e3, 1},
        {[](auto& s) { s.master = 0.5, s.taper = 1; }, "Kn", "Mw", "0", 25e3, 25e3},
    };
    for (const Case& c : cases) {
        const krt::Built b = make(with(c.set));
        // Exactly one resistor is expected, which also makes the [0] below valid; on an empty list
        // it would read out of bounds.
        ASSERT_EQ(rAt(b, c.a, c.w).size(), 1u) << c.a << "-" << c.w;
        EXPECT_NEAR(rAt(b, c.a, c.w)[0], c.aw, 1e-6) << c.a << "-" << c.w;
        EXPECT_NEAR(rAt(b, c.w, c.b)[0], c.wb, 1e-6) << c.w << "-" << c.b;
    }
    // The bias pot sits at biasPos on both sides.
    const krt::Built sch = make(with([](auto& s) { s.supply = 2; }));
    // The wiper divides 50 kohm at 0.2646: 36.77 kohm towards the negative supply and 13.23 kohm
    // towards ground.
    for (const char* x : {"A", "B"}) {
        EXPECT_NEAR(rAt(sch, std::string("bt") + x, std::string("bw") + x)[0], (1 - 0.2646) * 50e3, 1e-6);
        EXPECT_NEAR(rAt(sch, std::string("bw") + x, std::string("bb") + x)[0], 0.2646 * 50e3, 1e-6);
    }
}

TEST(Netlist, MidrangeSelectorGroundsOnePosition) {
    const char* F[5] = {"F1", "F2", "F3", "F4", "F5"};
    for (int freq : {-3, 0, 1, 2, 3, 4, 7}) {
        const krt::Built b = make(with([&](auto& s) { s.freq = freq; }));
        // Positions outside 0 to 4 are limited to the nearest end: -3 grounds F1 and 7 grounds F5.
        // The four others keep 470 kohm to ground, so they are not left floating.
        const int sel = std::clamp(freq, 0, 4);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(rAt(b, F[i], "0"), (std::vector<double>{i == sel ? 0.1 : 470e3})) << freq << " " << F[i];
    }
}

TEST(Netlist, MidrangeInductorTaps) {
    // With perfect coupling the tapped coil shows lMid1, lMid2 and lMid3 from
    // its top to the taps t3, t2 and the end t1.
    krt::Parts p;
    p.kMid = 1;
    const krt::Built b = krt::build(p, krt::Setting{}, nullptr);
    const dk::Net& n = b.net;
    const dk::Net::Cpl* coil = nullptr;
    // The coil is recognised by its three windings; the output transformer has four and the
    // balanced output's has one.
    for (const auto& c : n.cpls)
        if (c.w.size() == 3) coil = &c;
    ASSERT_NE(coil, nullptr);
    // The windings do not touch directly. Between t3 and t3a, and between t2 and t2a, sits the
    // series resistance of the next section.
    EXPECT_EQ(coil->w[0], std::make_pair(idx(n, "mwa"), idx(n, "t3")));
    EXPECT_EQ(coil->w[1], std::make_pair(idx(n, "t3a"), idx(n, "t2")));
    EXPECT_EQ(coil->w[2], std::make_pair(idx(n, "t2a"), idx(n, "t1")));
    // Inductance of the first sections in series: the sum of the upper left block, which holds
    // each self-inductance once and each mutual inductance twice.
    auto series = [&](int upto) {
        double l = 0;
        for (int r = 0; r <= upto; ++r)
            for (int c = 0; c <= upto; ++c) l += coil->L(r, c);
        return l;
    };
    EXPECT_NEAR(series(0), 0.1, 1e-12);
    // With perfect coupling the square roots add: the second section is (0.5477 - 0.3162) squared,
    // about 0.0536 H by itself, yet the two in series give 0.3 H.
    EXPECT_NEAR(series(1), 0.3, 1e-12);
    EXPECT_NEAR(series(2), 0.8, 1e-12);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(coil->L(r, c), coil->L(c, r));
    // Winding resistance 190 ohms per square root of a henry of each section.
    EXPECT_NEAR(rAt(b, "mw", "mwa")[0], 190 * std::sqrt(0.1), 1e-9);
    // The root of the inductance goes with the number of turns, so a section's resistance follows
    // the difference of the roots: 190 * 0.2315, about 44 ohm.
    EXPECT_NEAR(rAt(b, "t3", "t3a")[0], 190 * (std::sqrt(0.3) - std::sqrt(0.1)), 1e-9);
    EXPECT_NEAR(rAt(b, "t2", "t2a")[0], 190 * (std::sqrt(0.8) - std::sqrt(0.3)), 1e-9);
    // The default coupling couples the sections at 0.995.
    const krt::Built d = make(krt::Setting{});
    for (const auto& c : d.net.cpls)
        if (c.w.size() == 3) {
            // The coupling factor is the mutual inductance over the geometric mean of the two
            // self-inductances.
            EXPECT_NEAR(c.L(0, 1) / std::sqrt(c.L(0, 0) * c.L(1, 1)), 0.995, 1e-12);
        }
}

TEST(Netlist, PreampOnly) {
    const Names extra = {"K3", "G4"};
    for (int supply : {0, 1}) {
        const krt::Built b = make(with([&](auto& s) { s.preampOnly = true, s.supply = supply; }), &extra);
        // Just the four preamp triodes remain, each in its own processing stage.
        ASSERT_EQ(b.devs.size(), 4u);
        for (const dk::Dev& d : b.devs) EXPECT_EQ(d.type, krt::DEV_12AX7);
        EXPECT_EQ(b.stage, (std::vector<int>{0, 1, 2, 3}));
        ASSERT_EQ(b.net.outs.size(), 8u);
        // The six fixed outputs keep their places, but all read PO, so the numbers of the extra
        // outputs do not depend on whether the power amp is present.
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(b.net.outs[i].a, idx(b.net, "PO"));
            EXPECT_EQ(b.net.outs[i].b, 0);
        }
        EXPECT_EQ(b.net.outs[6].a, idx(b.net, "K3"));
        EXPECT_EQ(b.net.outs[7].a, idx(b.net, "G4"));
        // There are no power-amp tubes, so these indices point to an existing preamp port instead.
        // pPI is 0, which is a valid port too; nobody can tell from these indices alone that a
        // tube is absent.
        EXPECT_EQ(b.pAmpV1A, b.pV2A);
        EXPECT_EQ(b.p6550A, b.pV2A);
        EXPECT_EQ(b.p6550B, b.pV2A);
        EXPECT_EQ(b.pPI, 0);
        // The power amp's input divider loads PO; nothing beyond it exists.
        EXPECT_EQ(rAt(b, "PO", "pi"), (std::vector<double>{220}));
        // The divider is kept although the tube behind it is gone, so that PO carries the same
        // load as in the full amplifier.
        EXPECT_EQ(rAt(b, "pg", "0"), (std::vector<double>{470e3}));
        EXPECT_EQ(idx(b.net, "pa"), -1);
        EXPECT_EQ(idx(b.net, "B1"), -1);
        // Any preamp-only network runs from the ideal source at Bp (input 6).
        ASSERT_EQ(b.net.srcs.size(), 2u);
        EXPECT_EQ(b.net.srcs[0].node, idx(b.net, "Bp"));
        EXPECT_EQ(b.net.srcs[0].in, 6);
        // The loop also runs with supply 1, where the full amplifier would feed A2 from B343; the
        // preamp alone uses Bp in both cases.
        EXPECT_EQ(rAt(b, "Bp", "A2"), (std::vector<double>{100e3}));
    }
}

TEST(Netlist, BalOutAddsItsTransformer) {
    for (bool pre : {false, true}) {
        const krt::Built a = make(with([&](auto& s) { s.preampOnly = pre; }));
        const krt::Built b = make(with([&](auto& s) { s.preampOnly = pre, s.balOut = 1; }));
        // Without the option the node does not exist at all, so the switch changes topology and is
        // not just a value.
        EXPECT_EQ(idx(a.net, "balT"), -1);
        ASSERT_NE(idx(b.net, "balT"), -1);
        EXPECT_EQ(b.net.cpls.size(), a.net.cpls.size() + 1);
        EXPECT_EQ(b.net.rs.size(), a.net.rs.size() + 2);
        EXPECT_EQ(b.net.cs.size(), a.net.cs.size());
        // 270 ohm in series from PO and 20 kohm to ground are the two added resistors.
        EXPECT_EQ(rAt(b, "PO", "balT"), (std::vector<double>{270}));
        EXPECT_EQ(rAt(b, "balT", "0"), (std::vector<double>{20e3}));
        // The transformer is the second winding set with and without the power amp, so a fixed
        // index works for both.
        const dk::Net::Cpl& t1 = b.net.cpls.at(1);
        ASSERT_EQ(t1.w.size(), 1u);
        EXPECT_EQ(t1.w[0], std::make_pair(idx(b.net, "balT"), 0));
        // It is a single 10 H winding to ground: what the preamp output sees, without a secondary.
        EXPECT_EQ(t1.L.data, (std::vector<double>{10}));
    }
}

TEST(Netlist, DevicesInCreationOrder) {
    using namespace krt;
    const std::vector<uint32_t> simple = {DEV_12AX7, DEV_12AX7, DEV_12AX7, DEV_12AX7, DEV_DIODE,
                                          DEV_DIODE, DEV_12AX7, DEV_12AX7, DEV_12AU7, DEV_12AU7,
                                          DEV_12AU7, DEV_6550,  DEV_12AU7, DEV_6550,  DEV_CORE};
    // The rectifiers are appended at the end, so indices 0 to 14 mean the same device for all
    // supplies.
    std::vector<uint32_t> schematic = simple;
    schematic.insert(schematic.end(), {DEV_RECT, DEV_RECT, DEV_RECT});
    for (int supply : {0, 1, 2}) {
        const Built b = make(with([&](auto& s) { s.supply = supply, s.mismatch = 0.08; }));
        std::vector<uint32_t> types;
        for (const dk::Dev& d : b.devs) types.push_back(d.type);
        EXPECT_EQ(types, supply == 0 ? simple : schematic) << supply;
        // The first three triodes have stages of their own, and all later devices share stage 3.
        std::vector<int> stages(types.size(), 3);
        stages[0] = 0, stages[1] = 1, stages[2] = 2;
        EXPECT_EQ(b.stage, stages);

        // Ports are handed out device by device and every port has one device.
        int next = 0;
        for (const dk::Dev& d : b.devs) {
            EXPECT_EQ(d.port0, next);
            // Three ports for a 6550, two for a triode and one for diode, rectifier or core. The
            // comparison relies on the triode types having the lowest type numbers.
            EXPECT_EQ(d.np, d.type == DEV_6550 ? 3 : (d.type <= DEV_12AU7 ? 2 : 1));
            next = d.port0 + d.np;
        }
        // No port is left without a device. The simple supply has ten triodes, two diodes, two
        // 6550 and the core: 20 + 2 + 6 + 1 = 29 ports; the three rectifiers make it 32.
        EXPECT_EQ(next, static_cast<int>(b.net.ports.size()));

        // The core is the last device of the simple supply and the one device here that carries
        // state, its flux, from sample to sample.
        const dk::Dev& core = b.devs[14];
        EXPECT_EQ(core.par, OT_SAT);
        EXPECT_TRUE(core.dyn);
        EXPECT_EQ(core.k, 1.0);
        EXPECT_EQ(core.ns, 6);
        // Only the first ns = 6 limits are in use; the rest of the fixed array must be zero.
        EXPECT_EQ(std::vector<double>(core.lim, core.lim + 8),
                  (std::vector<double>{0.25, 0.75, 1.25, 1.75, 2.25, 2.75, 0, 0}));
        EXPECT_EQ(core.flux, 0.0);
        // Devices other than the core must have no state, table or limits; the multiplier is 1
        // except for the 6550.
        for (size_t i = 0; i < b.devs.size(); ++i) {
            if (i == 14) continue;
            EXPECT_FALSE(b.devs[i].dyn);
            EXPECT_EQ(b.devs[i].par, nullptr);
            EXPECT_EQ(b.devs[i].ns, 0);
            if (b.devs[i].type != DEV_6550) {
                EXPECT_EQ(b.devs[i].k, 1.0);
            }
        }
        // The multiplier counts parallel tubes, three on each side. A mismatch of 0.08 is split
        // evenly: 3 * 1.04 = 3.12 and 3 * 0.96 = 2.88, so the total stays 6.
        EXPECT_NEAR(b.devs[11].k, 3.12, 1e-14);
        EXPECT_NEAR(b.devs[13].k, 2.88, 1e-14);
    }
    EXPECT_EQ(make(krt::Setting{}).devs[11].k, 3.0);
    EXPECT_EQ(make(krt::Setting{}).devs[13].k, 3.0);
}

TEST(Netlist, TubePortsAndMillerCapacitances) {
    struct Tube {
        // Member that holds the tube's first port; the further ports follow it directly.
        int krt::Built::*port;
        std::vector<const char*> nodes;  // (first, second) of each port
    };
    // The port order is grid then plate for a triode, and grid, screen, plate for a 6550, always
    // measured against the cathode. V2A's plate is the supply node Bp itself, since that tube is a
    // cathode follower.
    const Tube tubes[] = {
        {&krt::Built::pV1B, {"G1", "K1", "A1", "K1"}},
        {&krt::Built::pV1A, {"G2", "K2", "A2", "K2"}},
        {&krt::Built::pV2B, {"G3", "K3", "A3", "K3"}},
        {&krt::Built::pV2A, {"G4", "K4", "Bp", "K4"}},
        {&krt::Built::pAmpV1A, {"pg", "pk", "pa", "pk"}},
        {&krt::Built::pPI, {"gb", "kb", "pb", "kb"}},
        {&krt::Built::p6550A, {"gA", "kA", "sA", "kA", "aA", "kA"}},
        {&krt::Built::p6550B, {"gB", "kB", "sB", "kB", "aB", "kB"}},
    };
    const krt::Built b = make(krt::Setting{});
    for (const Tube& t : tubes) {
        // Two nodes describe one port, so port k is compared with entries 2k and 2k + 1.
        const int p0 = b.*t.port;
        for (size_t k = 0; k < t.nodes.size() / 2; ++k) {
            EXPECT_EQ(b.net.ports.at(p0 + k).a, idx(b.net, t.nodes[2 * k])) << t.nodes[0];
            EXPECT_EQ(b.net.ports.at(p0 + k).b, idx(b.net, t.nodes[2 * k + 1])) << t.nodes[0];
        }
    }
    EXPECT_EQ(cAt(b, "G1", "A1"), (std::vector<double>{1.7e-12}));
    EXPECT_EQ(cAt(b, "G4", "Bp"), (std::vector<double>{1.7e-12}));
    // The tube's own 1.7 pF lies in parallel with a separate 50 pF part, and both must be there.
    EXPECT_EQ(cAt(b, "gb", "pb"), (std::vector<double>{1.7e-12, 50e-12}));
    EXPECT_EQ(cAt(b, "dgA", "dpA"), (std::vector<double>{2e-12}));
    // For this follower the plate is the supply node B380, so its grid-to-plate capacitance ends
    // there.
    EXPECT_EQ(cAt(b, "fgB", "B380"), (std::vector<double>{2e-12}));
    // Clamp diodes, anti-parallel at the power-amp grid.
    EXPECT_EQ(b.net.ports[b.devs[4].port0].a, idx(b.net, "pg"));
    EXPECT_EQ(b.net.ports[b.devs[4].port0].b, 0);
    // The second diode has its ends exchanged, so the pair limits the grid voltage in both
    // directions.
    EXPECT_EQ(b.net.ports[b.devs[5].port0].a, 0);
    EXPECT_EQ(b.net.ports[b.devs[5].port0].b, idx(b.net, "pg"));
    // Three 6550 in parallel share a third of one tube's resistors.
    EXPECT_NEAR(rAt(b, "fkA", "gA")[0], 47e3 / 3, 1e-9);
    // The stage has one grid, screen and cathode node per side, so a resistor that each tube has
    // for itself appears divided by three: 22 / 3 is 7.33 ohm.
    EXPECT_NEAR(rAt(b, "SCR", "sB")[0], 22.0 / 3, 1e-12);
    EXPECT_NEAR(rAt(b, "kA", "0")[0], 10.0 / 3, 1e-12);
}

TEST(Netlist, SuppliesAndSources) {
    struct Src {
        const char* node;
        double r;
        int in;
    };
    // The order of the sources counts as well. A failed assertion leaves just this lambda, not the
    // test, so the checks after the call still run; the size check protects the indexing.
    auto check = [](const krt::Built& b, const std::vector<Src>& want, const std::string& what) {
        ASSERT_EQ(b.net.srcs.size(), want.size()) << what;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(b.net.srcs[i].node, idx(b.net, want[i].node)) << what << " " << i;
            EXPECT_EQ(b.net.srcs[i].r, want[i].r) << what << " " << i;
            EXPECT_EQ(b.net.srcs[i].in, want[i].in) << what << " " << i;
        }
    };
    const krt::Built simple = make(krt::Setting{});
    // The last number is the input that drives the source. Both bias sources, bwA and bwB, share
    // input 4, so the two sides get the same bias voltage.
    check(simple,
          {{"Bp", 0.1, 6},
           {"in", 1e3, 0},
           {"bwA", 54e3, 4},
           {"bwB", 54e3, 4},
           {"NEG", 1.0, 3},
           {"B1", 20, 1},
           {"B380", 60, 2}},
          "simple");
    EXPECT_EQ(rAt(simple, "Bp", "pa"), (std::vector<double>{100e3}));
    EXPECT_EQ(rAt(simple, "Bp", "A3"), (std::vector<double>{100e3}));
    // The simple supply feeds its nodes straight from sources, so the nodes of the rectifiers,
    // dropper chain and bias pots must be absent.
    for (const char* n : {"hvr", "scrr", "negr", "B470", "B345", "B343", "btA"}) EXPECT_EQ(idx(simple.net, n), -1);

    const krt::Built sch = make(with([](auto& s) { s.supply = 1; }));
    // Four sources suffice: the bias now comes from NEG through the pots, and the preamp voltages
    // come from B1 through the dropper chain.
    check(sch, {{"in", 1e3, 0}, {"negr", 200, 3}, {"hvr", 25, 1}, {"scrr", 60, 2}}, "schematic");
    EXPECT_EQ(idx(sch.net, "Bp"), -1);
    EXPECT_EQ(rAt(sch, "B343", "Bd"), (std::vector<double>{4.7e3}));
    EXPECT_EQ(rAt(sch, "B343", "A2"), (std::vector<double>{100e3}));
    EXPECT_EQ(rAt(sch, "B345", "pa"), (std::vector<double>{100e3}));
    // The two plates of the power-amp front end have unequal loads, 100 kohm at pa and 68 kohm at
    // pb.
    EXPECT_EQ(rAt(sch, "B345", "pb"), (std::vector<double>{68e3}));
    EXPECT_EQ(cAt(sch, "NEG", "0"), (std::vector<double>{100e-6}));
    // Rectifiers into the reservoirs.
    const std::vector<std::pair<const char*, const char*>> rect = {
        {"hvr", "B1"}, {"scrr", "B380"}, {"NEG", "negr"}};
    // Devices 15 to 17 are the rectifiers. The first two conduct from the raw supply into the
    // reservoir; the third is turned round, from NEG to negr, so that it charges a negative
    // voltage.
    for (size_t k = 0; k < 3; ++k) {
        const dk::Net::Port& port = sch.net.ports[sch.devs[15 + k].port0];
        EXPECT_EQ(port.a, idx(sch.net, rect[k].first));
        EXPECT_EQ(port.b, idx(sch.net, rect[k].second));
    }

    // 50 Hz and 60 Hz mains differ only in what the core feeds in.
    const krt::Built sch60 = make(with([](auto& s) { s.supply = 2; }));
    EXPECT_EQ(topoDiff(sch, sch60), "");
    EXPECT_TRUE(sameValues(sch, sch60));
}

TEST(Netlist, OutputsAndLoadTap) {
    const Names extra = {"K1", "aA"};
    struct Case {
        // tap2 chooses where the load sits and fbTap where the feedback is taken. All four
        // combinations are tried, so one cannot silently follow the other.
        int tap2, fbTap;
        const char* out0;
        const char* fb;
    };
    for (const Case c :
         {Case{0, 4, "s4", "s4"}, Case{1, 4, "s2", "s4"}, Case{0, 2, "s4", "s2"}, Case{1, 2, "s2", "s2"}}) {
        krt::Parts p;
        p.fbTap = c.fbTap;
        krt::Setting s;
        s.tap2 = c.tap2;
        const krt::Built b = krt::build(p, s, &extra);
        // The loaded tap comes first, then five fixed points, then the names from extra in the
        // order given.
        const Names want = {c.out0, "B1", "SCR", "PO", "gA", "gB", "K1", "aA"};
        ASSERT_EQ(b.net.outs.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(b.net.outs[i].a, idx(b.net, want[i])) << i;
            EXPECT_EQ(b.net.outs[i].b, 0);
        }
        if (c.tap2 == 1) {
            EXPECT_EQ(rAt(b, "s2", "0"), (std::vector<double>{2.0}));
            // With the load on the 2 ohm tap the other tap is practically open, but 1 Mohm still
            // gives it a path to ground.
            EXPECT_EQ(rAt(b, "s4", "0"), (std::vector<double>{1e6}));
        } else {
            // With the load on the 4 ohm tap nothing is needed here, since s2 lies between the two
            // secondary sections and reaches ground through the lower one.
            EXPECT_TRUE(rAt(b, "s2", "0").empty());
            EXPECT_EQ(rAt(b, "s4", "0"), (std::vector<double>{4.0}));
        }
        // The feedback follows fbTap, not the load.
        EXPECT_EQ(rAt(b, c.fb, "F"), (std::vector<double>{68e3}));
        // The feedback capacitor must move together with the resistor, as the two form one
        // parallel network.
        EXPECT_EQ(cAt(b, c.fb, "F"), (std::vector<double>{100e-12}));
    }
}

TEST(Netlist, OutputTransformer) {
    const krt::Built b = make(krt::Setting{});
    const dk::Net& n = b.net;
    const dk::Net::Cpl* ot = nullptr;
    for (const auto& c : n.cpls)
        if (c.w.size() == 4) ot = &c;
    ASSERT_NE(ot, nullptr);
    // The primary halves run in the same direction through B1, so their voltages add from plate to
    // plate. The last winding starts at s2 and stacks on the 2 ohm section to form the 4 ohm tap.
    const std::vector<std::pair<int, int>> w = {{idx(n, "aAw"), idx(n, "B1")},
                                                {idx(n, "B1"), idx(n, "aBw")},
                                                {idx(n, "s2w"), 0},
                                                {idx(n, "s4w"), idx(n, "s2")}};
    EXPECT_EQ(ot->w, w);
    const dk::Mat& L = ot->L;
    // Mutual inductance works equally both ways, so an asymmetric matrix would mean that a pair
    // was filled in wrongly.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(L(r, c), L(c, r));
    const double lp = 30;
    // Half the turns give a quarter of the inductance: 30 / 4 = 7.5 H per half. With a coupling of
    // 0.9998 the two in series give 29.997 H, hence the 0.01 tolerance on the whole primary below.
    EXPECT_NEAR(L(0, 0), lp / 4, 1e-12);
    EXPECT_NEAR(L(0, 1) / L(0, 0), 0.9998, 1e-12);
    // Section ratios relative to the whole primary.
    const double n1 = std::sqrt(L(2, 2) / lp), n2 = std::sqrt(L(3, 3) / lp);
    // Turns ratios are roots of impedance ratios: sqrt(2 / 1850) = 0.032880 for the 2 ohm section.
    // The upper section adds what is left to reach sqrt(4 / 1850) = 0.046499, which is 0.013619.
    EXPECT_NEAR(n1, 0.032880, 5e-7);
    EXPECT_NEAR(n2, 0.013619, 5e-7);
    EXPECT_NEAR(L(2, 3) / (n1 * n2 * lp), 0.99999, 1e-12);
    // A primary half has 0.5 of the turns, so perfect coupling would give 0.5 * n1 * lp; the
    // quotient is the coupling factor. The secondary sections are coupled more tightly to each
    // other than to the primary.
    EXPECT_NEAR(L(0, 2) / (0.5 * n1 * lp), 0.9995, 1e-12);
    EXPECT_NEAR(L(1, 3) / (0.5 * n2 * lp), 0.9995, 1e-12);
    // The 4 ohm tap sees the two sections in series: about (4/1850) 30 H.
    EXPECT_NEAR(L(2, 2) + L(3, 3) + 2 * L(2, 3), 64.9e-3, 0.05e-3);
    // The whole primary, plate to plate, is lPri to within its halves' coupling.
    EXPECT_NEAR(L(0, 0) + L(1, 1) + 2 * L(0, 1), lp, 0.01);

    // The copper resistance of 20 ohm per side lies outside the winding nodes aAw and aBw.
    EXPECT_EQ(rAt(b, "aA", "aAw"), (std::vector<double>{20}));
    EXPECT_EQ(rAt(b, "aB", "aBw"), (std::vector<double>{20}));
    EXPECT_EQ(rAt(b, "aAw", "aBw"), (std::vector<double>{50e3}));
    EXPECT_EQ(cAt(b, "aAw", "aBw"), (std::vector<double>{1e-9}));
    const dk::Net::Port& corePort = n.ports[b.devs[14].port0];
    // The core is connected behind the copper resistance, so its flux follows the voltage of the
    // windings themselves and not the plate voltage.
    EXPECT_EQ(corePort.a, idx(n, "aAw"));
    EXPECT_EQ(corePort.b, idx(n, "aBw"));
}

}  // namespace
