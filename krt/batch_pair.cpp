// The devices of two networks (the channels of a stereo pair) evaluated in
// one pass: a kind's devices from both fill the four lanes together, where
// one network alone leaves them part empty. Each lane does its scalar law's
// operations, so every device gets the bits devBatch gives it.
#include <cstddef>
#include <cstdint>

#include "dk/kernels/kernels.hpp"
#include "krt/tube.hpp"
#include "krt/tube4.hpp"

namespace krt {

namespace {

struct Lane {
    const dk::DevSet* set;
    int k;
};

void one(const dk::DevSet& s, int k) {
    const dk::Dev& d = s.devs[k];
    double jl[9];
    devFn(d, s.v + d.port0, s.i + d.port0, jl);
    double* dst = s.J16 + static_cast<std::ptrdiff_t>(d.port0) * dk::kJacStride;
    for (int r = 0; r < d.np; ++r)
        for (int c = 0; c < d.np; ++c) dst[r * dk::kJacStride + c] = jl[r * d.np + c];
}

// Devices of one kind waiting for a full set of lanes.
struct Pending {
    Lane l[4];
    int count = 0;
};

// Two to four devices of one kind; the unused lanes repeat the first. The
// lanes' voltages come from two vectors, so they are gathered first.
void lanes(const Pending& p) {
    double vv[4 * 3] = {};
    int port[4];
    double tubes[4];
    for (int n = 0; n < 4; ++n) {
        const Lane& ln = p.l[n < p.count ? n : 0];
        const dk::Dev& d = ln.set->devs[ln.k];
        for (int q = 0; q < d.np && q < 3; ++q) vv[3 * n + q] = ln.set->v[d.port0 + q];
        port[n] = 3 * n;
        tubes[n] = d.k;
    }
    const uint32_t type = p.l[0].set->devs[p.l[0].k].type;
    quad::Lanes q;
    const int redo = type == DEV_6550 ? quad::power(vv, port, tubes, q) : quad::triodes(type, vv, port, q);
    for (int n = 0; n < p.count; ++n) {
        const dk::DevSet& s = *p.l[n].set;
        const dk::Dev& d = s.devs[p.l[n].k];
        if (redo >> n & 1) {
            one(s, p.l[n].k);
            continue;
        }
        double* row = s.J16 + static_cast<std::ptrdiff_t>(d.port0) * dk::kJacStride;
        for (int r = 0; r < d.np; ++r) {
            s.i[d.port0 + r] = q.i[r][n];
            for (int c = 0; c < d.np; ++c) row[r * dk::kJacStride + c] = q.J[r * d.np + c][n];
        }
    }
}

void flush(Pending& p) {
    if (p.count == 1)
        one(*p.l[0].set, p.l[0].k);
    else if (p.count > 1)
        lanes(p);
    p.count = 0;
}

}  // namespace

void devBatchPair(const dk::DevSet& a, const dk::DevSet& b) {
    if (!dk::kernels::deviceLanes()) {
        for (const dk::DevSet* s : {&a, &b})
            for (int n = 0; n < s->count; ++n) one(*s, s->which[n]);
        return;
    }
    Pending ax, au, pw;
    for (const dk::DevSet* s : {&a, &b}) {
        for (int n = 0; n < s->count; ++n) {
            const int k = s->which[n];
            const uint32_t type = s->devs[k].type;
            Pending* p = type == DEV_12AX7 ? &ax : type == DEV_12AU7 ? &au : type == DEV_6550 ? &pw : nullptr;
            if (!p) {
                one(*s, k);
                continue;
            }
            p->l[p->count++] = {s, k};
            if (p->count == 4) flush(*p);
        }
    }
    flush(ax);
    flush(au);
    flush(pw);
}

}  // namespace krt
