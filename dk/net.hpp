// Netlist of the engine: named nodes joined by linear elements, plus the
// ports where nonlinear devices attach. Devices themselves live outside the
// net and refer to it only through port indices, so copies stay independent.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dk/mat.hpp"

namespace dk {

struct Net {
    struct R2 {
        int a = 0, b = 0;
        double v = 0;  // ohms for resistors, farads for capacitors
    };
    struct Cpl {
        std::vector<std::pair<int, int>> w;  // winding node pairs
        Mat L;                               // self and mutual inductances, one row per winding
    };
    struct Src {
        int node = 0;
        double r = 0;  // series resistance
        int in = 0;    // system input giving the source voltage
    };
    struct Port {
        int a = 0, b = 0;
    };
    struct Out {
        int a = 0, b = 0;
    };
    struct Vccs {
        int a = 0, b = 0, c = 0, d = 0;
        double g = 0;
    };
    struct Isrc {
        int a = 0, b = 0, in = 0;
        double g = 0;
    };

    std::map<std::string, int> nodes;  // ground ("0") is never entered
    int nn = 0;                        // non-ground nodes, numbered 1..nn in order of first use
    std::vector<R2> rs;
    std::vector<R2> cs;
    std::vector<Cpl> cpls;
    std::vector<Src> srcs;
    std::vector<Port> ports;
    std::vector<Out> outs;
    std::vector<Vccs> vccs;
    std::vector<Isrc> isrcs;

    int node(const std::string& name);

    void r(const std::string& a, const std::string& b, double ohms);
    void c(const std::string& a, const std::string& b, double farads);
    void src(const std::string& node, double ohms, int in);
    int port(const std::string& a, const std::string& b);
    void out(const std::string& a, const std::string& b);
    void coupled(const std::vector<std::pair<std::string, std::string>>& windings, const Mat& L);
};

// The most ports one device has, and the stride of the runner's Jacobian
// rows: port a's row starts at a * kJacStride, whatever its device's width,
// so that a row is found without knowing its device.
inline constexpr int kJacStride = 16;

// One nonlinear device. Fields 7..12 are hysteresis state that the runner
// advances after each sample when dyn is set; the device function only reads them.
struct Dev {
    uint32_t type = 0;
    int port0 = 0;
    int np = 0;                   // 1..kJacStride consecutive ports from port0
    const double* par = nullptr;  // constant model table, may be null
    double k = 0;
    bool dyn = false;
    double flux = 0;
    double vPrev = 0;
    double halfT = 0;
    int ns = 0;  // stop states in use, 0..8
    double s[8] = {};
    double lim[8] = {};
};

// Writes the np port currents i and the row-major np x np Jacobian J for the
// port voltages v. Called many times per sample; must not change the device.
using DevFn = void (*)(const Dev& dev, const double* v, double* i, double* J);

// Evaluates the devices which[0..count) as a DevFn would, each one's currents
// into i + port0 and its Jacobian's rows into J16 + kJacStride (port0 + row), so that
// a device library can evaluate several devices of a kind at once.
using BatchFn = void (*)(const Dev* devs, const int* which, int count, const double* v, double* i, double* J16);

// The arguments of a BatchFn, for the devices of one of two networks.
struct DevSet {
    const Dev* devs;
    const int* which;
    int count;
    const double* v;
    double* i;
    double* J16;
};

// Evaluates two networks' devices as a BatchFn would each network's, so that
// devices of a kind from both fill the lanes together.
using BatchPairFn = void (*)(const DevSet& a, const DevSet& b);

// Moves a proposed set of port voltages vNew of one device back toward vOld
// where the device's law would make the step meaningless (an exponential
// junction driven far into conduction); may leave vNew as it is.
using LimFn = void (*)(const Dev& dev, const double* vOld, double* vNew);

}  // namespace dk
