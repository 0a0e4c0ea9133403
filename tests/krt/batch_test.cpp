// The device list evaluation against the device function one device at a
// time: the same bits for every current and Jacobian entry, on the four-lane
// path and on the plain one, over the triode laws' switches, the values where
// the fast exp and log hand over to the C library, and voltages that are not
// finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dk/kernels/lanes.hpp"
#include "krt/amp.hpp"
#include "krt/tube.hpp"
#include "tests/krt/tube_dev.hpp"

namespace {

// Grid voltages across both triodes' switches and the far ends.
std::vector<double> grids() {
    std::vector<double> g;
    for (double x = -60; x <= 8; x += 0.0173) g.push_back(x);
    for (double x : {-30.0, -12.5, 35.0}) {
        const double at = x / 9.901;
        g.insert(g.end(), {std::nextafter(at, -1e9), at, std::nextafter(at, 1e9)});
    }
    const double inf = std::numeric_limits<double>::infinity();
    g.insert(g.end(), {0.0, -0.0, 1e-310, -1e-310, 300, -300, 1e300, -1e300, 1.7e308, inf, -inf, std::nan("")});
    return g;
}

std::vector<double> plates() {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> p = {-50, -1e-300, 0.0, -0.0, 1e-310, 1e-300, 1e-9, 1e-3, 0.3, 1, 5, 20, 36, 50, 63.9, 64};
    // 1170 V puts the 6550's plate exponent between the fast exp's range and its zero.
    for (double x : {std::nextafter(64.0, 65.0), 100.0, 250.0, 400.0, 700.0, 708.0, 710.0, 1000.0, 1170.0, 1300.0,
                     1e5, 1e300, inf, std::nan("")})
        p.push_back(x);
    return p;
}

// Eleven devices on consecutive ports, in the order the power stage lists
// them, so that the list holds full sets of lanes, part-filled ones and
// devices of other kinds between them.
struct Bench {
    std::vector<dk::Dev> devs;
    std::vector<int> which;
    int ports = 0;

    Bench() {
        using namespace krt;
        for (uint32_t type :
             {DEV_12AX7, DEV_DIODE, DEV_DIODE, DEV_12AX7, DEV_12AX7, DEV_12AU7, DEV_12AU7, DEV_12AU7, DEV_6550,
              DEV_12AU7, DEV_6550, DEV_12AX7, DEV_12AX7, DEV_12AX7, DEV_12AU7}) {
            dk::Dev d = ktest::device(type, 3);
            d.port0 = ports;
            ports += d.np;
            which.push_back(static_cast<int>(devs.size()));
            devs.push_back(d);
        }
    }
};

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every entry the device function writes, on both lane paths.
TEST(Batch, ListGivesTheDeviceFunctionsBits) {
    const Bench b;
    const std::vector<double> g = grids(), p = plates();
    std::mt19937 gen(11);
    std::uniform_int_distribution<size_t> pickG(0, g.size() - 1), pickP(0, p.size() - 1);
    using dk::lanes::Path;
    for (Path path : {Path::Narrow, Path::Fused}) {
        if (dk::lanes::setPath(path) != path) continue;
        long compared = 0, mismatches = 0;
        for (int round = 0; round < 40000; ++round) {
            std::vector<double> v(static_cast<size_t>(b.ports));
            for (const dk::Dev& d : b.devs) {
                v[static_cast<size_t>(d.port0)] = g[pickG(gen)];
                for (int q = 1; q < d.np; ++q) v[static_cast<size_t>(d.port0 + q)] = p[pickP(gen)];
            }
            std::vector<double> i(v.size(), -7.0), J(dk::kJacStride * v.size(), -7.0);
            krt::devBatch(b.devs.data(), b.which.data(), static_cast<int>(b.which.size()), v.data(), i.data(),
                          J.data());
            for (const dk::Dev& d : b.devs) {
                double wi[3], wJ[9];
                krt::devFn(d, v.data() + d.port0, wi, wJ);
                for (int r = 0; r < d.np; ++r) {
                    ++compared;
                    if (!sameBits(i[static_cast<size_t>(d.port0 + r)], wi[r]) && ++mismatches <= 5)
                        ADD_FAILURE() << "type " << d.type << " i[" << r << "] at " << v[d.port0] << ", "
                                      << (d.np > 1 ? v[d.port0 + 1] : 0.0);
                    for (int c = 0; c < d.np; ++c)
                        if (!sameBits(J[static_cast<size_t>((d.port0 + r) * dk::kJacStride + c)],
                                      wJ[r * d.np + c]) &&
                            ++mismatches <= 5)
                            ADD_FAILURE() << "type " << d.type << " J[" << r << "][" << c << "] at " << v[d.port0]
                                          << ", " << (d.np > 1 ? v[d.port0 + 1] : 0.0);
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << "of " << compared
                                 << (path == Path::Fused ? " on four lanes" : " on two lanes");
    }
    dk::lanes::setPath(dk::lanes::best());
}

// The runner's list evaluation changes no bit of the amplifier's output, hard
// driven, where the triodes cross every region.
TEST(Batch, AmplifierOutputUnchanged) {
    krt::Setting s;
    s.gain = 1.0;
    s.master = 0.7;
    krt::Amp a;
    a.init(48000, 1, krt::Parts(), s, nullptr);
    a.inputLevel = 5.0;
    krt::Amp b = a;
    for (krt::Core* c : {&b.fullCore, &b.fullSnap}) c->runner.batch = nullptr;
    ASSERT_NE(a.fullCore.runner.batch, nullptr);
    std::vector<float> x(4800), y(4800);
    for (size_t k = 0; k < x.size(); ++k)
        x[k] = y[k] = static_cast<float>(0.8 * std::sin(0.02 * static_cast<double>(k)) +
                                         0.3 * std::sin(0.31 * static_cast<double>(k)));
    a.process(x.data(), static_cast<int>(x.size()));
    b.process(y.data(), static_cast<int>(y.size()));
    EXPECT_EQ(std::memcmp(x.data(), y.data(), x.size() * sizeof(float)), 0);
}

}  // namespace
