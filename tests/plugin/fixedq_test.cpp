// The editor queue's ring: order across the wrap, and a full queue refusing
// instead of growing.
#include <gtest/gtest.h>

#include "plugin/fixedq.hpp"

namespace {

TEST(FixedQueue, KeepsOrderAcrossTheWrapAndRefusesWhenFull) {
    FixedQueue<int, 4> q;
    int next = 0, expect = 0;
    // Interleaved pushes and pops walk the ring round several times.
    for (int round = 0; round < 5; ++round) {
        while (q.push_back(next)) ++next;
        EXPECT_EQ(4u, q.size());
        EXPECT_FALSE(q.push_back(-1));
        for (int k = 0; k < 3; ++k, q.pop_front()) EXPECT_EQ(expect++, q.front());
    }
    for (; !q.empty(); q.pop_front()) EXPECT_EQ(expect++, q.front());
    EXPECT_EQ(next, expect);
    q.push_back(7);
    q.clear();
    EXPECT_TRUE(q.empty());
    EXPECT_TRUE(q.push_back(8));
    EXPECT_EQ(8, q.front());
}

}  // namespace
