// The amplifier's devices evaluated as a list, the triodes and the 6550
// groups four of a kind at a time where the processor has the lanes for it.
#include <cstddef>
#include <cstdint>

#include "dk/kernels/kernels.hpp"
#include "krt/tube.hpp"
#include "krt/tube4.hpp"

namespace krt {

namespace {

void one(const dk::Dev& d, const double* v, double* i, double* J16) {
    double jl[9];
    devFn(d, v + d.port0, i + d.port0, jl);
    double* dst = J16 + static_cast<std::ptrdiff_t>(d.port0) * dk::kJacStride;
    for (int r = 0; r < d.np; ++r)
        for (int c = 0; c < d.np; ++c) dst[r * dk::kJacStride + c] = jl[r * d.np + c];
}

// Two to four devices of one kind; the unused lanes repeat the first.
void lanes(const dk::Dev* devs, const int* k, int count, const double* v, double* i, double* J16) {
    int port[4];
    double tubes[4];
    for (int n = 0; n < 4; ++n) {
        const dk::Dev& d = devs[k[n < count ? n : 0]];
        port[n] = d.port0;
        tubes[n] = d.k;
    }
    const uint32_t type = devs[k[0]].type;
    quad::Lanes q;
    const int redo = type == DEV_6550 ? quad::power(v, port, tubes, q) : quad::triodes(type, v, port, q);
    for (int n = 0; n < count; ++n) {
        const dk::Dev& d = devs[k[n]];
        if (redo >> n & 1) {
            one(d, v, i, J16);
            continue;
        }
        double* row = J16 + static_cast<std::ptrdiff_t>(d.port0) * dk::kJacStride;
        for (int r = 0; r < d.np; ++r) {
            i[d.port0 + r] = q.i[r][n];
            for (int c = 0; c < d.np; ++c) row[r * dk::kJacStride + c] = q.J[r * d.np + c][n];
        }
    }
}

// Devices of one kind waiting for a full set of lanes.
struct Pending {
    int k[4];
    int count = 0;
};

void flush(Pending& p, const dk::Dev* devs, const double* v, double* i, double* J16) {
    if (p.count == 1)
        one(devs[p.k[0]], v, i, J16);
    else if (p.count > 1)
        lanes(devs, p.k, p.count, v, i, J16);
    p.count = 0;
}

}  // namespace

void devBatch(const dk::Dev* devs, const int* which, int count, const double* v, double* i, double* J16) {
    if (!dk::kernels::deviceLanes()) {
        for (int n = 0; n < count; ++n) one(devs[which[n]], v, i, J16);
        return;
    }
    Pending ax, au, pw;
    for (int n = 0; n < count; ++n) {
        const int k = which[n];
        const uint32_t type = devs[k].type;
        Pending* p = type == DEV_12AX7 ? &ax : type == DEV_12AU7 ? &au : type == DEV_6550 ? &pw : nullptr;
        if (!p) {
            one(devs[k], v, i, J16);
            continue;
        }
        p->k[p->count++] = k;
        if (p->count == 4) flush(*p, devs, v, i, J16);
    }
    flush(ax, devs, v, i, J16);
    flush(au, devs, v, i, J16);
    flush(pw, devs, v, i, J16);
}

}  // namespace krt
