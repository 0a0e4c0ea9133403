/*
 * Checks how a netlist is built: element calls turn node names into numbers, giving a new name the
 * next free one, and append to a list per element type. Ground is 0 and stays out of the map, so
 * nn is also the highest number given out. Expected numbers depend on call order, so each test
 * starts with an empty Net.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dk/net.hpp"

namespace {

TEST(Net, ResistorClampKeepsNaN) {
    dk::Net n;
    n.r("a", "0", 0.0);
    n.r("a", "0", -5.0);
    n.r("a", "0", 0.0005);
    n.r("a", "0", 10.0);
    n.r("a", "0", std::nan(""));
    ASSERT_EQ(n.rs.size(), 5u);
    // Values below 0.001, including zero and negatives, are raised to it.
    EXPECT_EQ(n.rs[0].v, 0.001);
    EXPECT_EQ(n.rs[1].v, 0.001);
    EXPECT_EQ(n.rs[2].v, 0.001);
    EXPECT_EQ(n.rs[3].v, 10.0);
    EXPECT_TRUE(std::isnan(n.rs[4].v));
}

TEST(Net, GroundIsOnlyTheExactNameZero) {
    dk::Net n;
    n.r("0", "0", 1.0);
    EXPECT_EQ(n.nn, 0);
    EXPECT_TRUE(n.nodes.empty());
    EXPECT_EQ(n.rs[0].a, 0);
    n.r("00", " 0", 1.0);
    EXPECT_EQ(n.nn, 2);
    EXPECT_EQ(n.nodes.at("00"), 1);
    EXPECT_EQ(n.nodes.at(" 0"), 2);
}

TEST(Net, NodesNumberedInOrderOfFirstUse) {
    dk::Net n;
    n.c("x", "y", 1e-6);
    n.r("y", "z", 100.0);
    EXPECT_EQ(n.nodes.at("x"), 1);
    EXPECT_EQ(n.nodes.at("y"), 2);
    EXPECT_EQ(n.nodes.at("z"), 3);
    EXPECT_EQ(n.nn, 3);
    // Node names are case-sensitive.
    n.r("Y", "0", 1.0);
    EXPECT_EQ(n.nodes.at("Y"), 4);
}

TEST(Net, PortIndicesCountUpAndCoupledResolvesInOrder) {
    dk::Net n;
    EXPECT_EQ(n.port("p", "0"), 0);
    EXPECT_EQ(n.port("0", "q"), 1);
    EXPECT_EQ(n.port("p", "q"), 2);
    dk::Mat L(2, 2);
    L(0, 0) = 1;
    L(1, 1) = 2;
    L(0, 1) = L(1, 0) = 0.5;
    n.coupled({{"w1", "w2"}, {"p", "w3"}}, L);
    EXPECT_EQ(n.nodes.at("w1"), 3);
    EXPECT_EQ(n.nodes.at("w2"), 4);
    EXPECT_EQ(n.nodes.at("w3"), 5);
    ASSERT_EQ(n.cpls.size(), 1u);
    // The pair p, w3 gives (1, 5): p keeps its number from the first port, q took 2, and w1 and w2
    // took 3 and 4.
    EXPECT_EQ(n.cpls[0].w[1], std::make_pair(1, 5));
    EXPECT_EQ(n.cpls[0].L(1, 1), 2.0);
}

TEST(Net, CopyIsDeepAndEqual) {
    dk::Net a;
    a.r("a", "b", 5);
    a.c("b", "0", 1e-9);
    a.src("a", 1e3, 2);
    dk::Net b = a;
    EXPECT_EQ(b.nodes, a.nodes);
    EXPECT_EQ(b.rs[0].v, 5);
    EXPECT_EQ(b.srcs[0].in, 2);
    b.rs[0].v = 7;
    b.node("new");
    EXPECT_EQ(a.rs[0].v, 5);
    EXPECT_EQ(a.nn, 2);
    EXPECT_NE(b.rs.data(), a.rs.data());
}

}  // namespace
