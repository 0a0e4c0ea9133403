// The amplifier's devices evaluated as a list, the triodes and the 6550
// groups four of a kind at a time where the processor has the lanes for it.
// The lists of the two channels of a stereo pair go through in one pass, a
// kind's devices from both filling the lanes together where one network
// alone leaves them part empty, eight at a time where the processor has
// AVX-512. Each lane does its scalar law's operations, so every device gets
// the bits devFn gives it.
#include <cstddef>
#include <cstdint>

#include "dk/kernels/kernels.hpp"
#include "krt/tube.hpp"
#include "krt/tube4.hpp"
#include "krt/tube8.hpp"

namespace krt {

namespace {

void one(const dk::DevSet& s, int k) {
    const dk::Dev& d = s.devs[k];
    double jl[9];
    devFn(d, s.v + d.port0, s.i + d.port0, jl);
    double* dst = s.J16 + static_cast<std::ptrdiff_t>(d.port0) * dk::kJacStride;
    for (int r = 0; r < d.np; ++r)
        for (int c = 0; c < d.np; ++c) dst[r * dk::kJacStride + c] = jl[r * d.np + c];
}

// Devices of one kind waiting for a full set of lanes, each with its list.
struct Pending {
    const dk::DevSet* set[8];
    int k[8];
    int count = 0;
};

// The results of lane n of an evaluation into its device's list; redo: the
// lanes to evaluate again with the scalar law. Inlined, so that each
// evaluation's results go out of registers as it computed them.
template <class Q>
[[gnu::always_inline]] inline void scatter(const Pending& p, int redo, const Q& q) {
    for (int n = 0; n < p.count; ++n) {
        const dk::DevSet& s = *p.set[n];
        const dk::Dev& d = s.devs[p.k[n]];
        if (redo >> n & 1) {
            one(s, p.k[n]);
            continue;
        }
        double* row = s.J16 + static_cast<std::ptrdiff_t>(d.port0) * dk::kJacStride;
        for (int r = 0; r < d.np; ++r) {
            s.i[d.port0 + r] = q.i[r][n];
            for (int c = 0; c < d.np; ++c) row[r * dk::kJacStride + c] = q.J[r * d.np + c][n];
        }
    }
}

// Five to eight devices of one kind from the two lists of a pair; the unused
// lanes repeat the first.
void octoLanes(const Pending& p) {
    const double* at[8];
    double tubes[8];
    for (int n = 0; n < 8; ++n) {
        const int m = n < p.count ? n : 0;
        const dk::Dev& d = p.set[m]->devs[p.k[m]];
        at[n] = p.set[m]->v + d.port0;
        tubes[n] = d.k;
    }
    const uint32_t type = p.set[0]->devs[p.k[0]].type;
    octo::Lanes q;
    scatter(p, type == DEV_6550 ? octo::power(at, tubes, q) : octo::triodes(type, at, q), q);
}

// Two to four devices of one kind; the unused lanes repeat the first. Lanes
// from one list read its voltages where they stand; from two lists they are
// gathered first. N: how many lists the pass takes.
template <int N>
void lanes(const Pending& p) {
    bool oneList = true;
    for (int n = 1; n < p.count && N > 1; ++n) oneList &= p.set[n] == p.set[0];
    double vv[4 * 3] = {};
    int port[4];
    double tubes[4];
    for (int n = 0; n < 4; ++n) {
        const int m = n < p.count ? n : 0;
        const dk::Dev& d = p.set[m]->devs[p.k[m]];
        if (oneList) {
            port[n] = d.port0;
        } else {
            for (int q = 0; q < d.np && q < 3; ++q) vv[3 * n + q] = p.set[m]->v[d.port0 + q];
            port[n] = 3 * n;
        }
        tubes[n] = d.k;
    }
    const double* v = oneList ? p.set[0]->v : vv;
    const uint32_t type = p.set[0]->devs[p.k[0]].type;
    quad::Lanes q;
    const int redo = type == DEV_6550 ? quad::power(v, port, tubes, q) : quad::triodes(type, v, port, q);
    scatter(p, redo, q);
}

template <int N>
void flush(Pending& p) {
    if (p.count == 1)
        one(*p.set[0], p.k[0]);
    else if (p.count > 4)
        octoLanes(p);
    else if (p.count > 1)
        lanes<N>(p);
    p.count = 0;
}

// The lists in order, each list's devices in its order.
template <int N>
void evaluate(const dk::DevSet* const (&lists)[N]) {
    if (!dk::kernels::deviceLanes()) {
        for (const dk::DevSet* s : lists)
            for (int n = 0; n < s->count; ++n) one(*s, s->which[n]);
        return;
    }
    // Eight lanes for a pair's lists where the processor has them.
    const int full = N > 1 && dk::lanes::eight() ? 8 : 4;
    Pending ax, au, pw;
    for (const dk::DevSet* s : lists) {
        for (int n = 0; n < s->count; ++n) {
            const int k = s->which[n];
            const uint32_t type = s->devs[k].type;
            Pending* p = type == DEV_12AX7 ? &ax : type == DEV_12AU7 ? &au : type == DEV_6550 ? &pw : nullptr;
            if (!p) {
                one(*s, k);
                continue;
            }
            p->set[p->count] = s;
            p->k[p->count++] = k;
            if (p->count == full) flush<N>(*p);
        }
    }
    flush<N>(ax);
    flush<N>(au);
    flush<N>(pw);
}

}  // namespace

void devBatch(const dk::Dev* devs, const int* which, int count, const double* v, double* i, double* J16) {
    const dk::DevSet s{devs, which, count, v, i, J16};
    const dk::DevSet* const lists[] = {&s};
    evaluate(lists);
}

void devBatchPair(const dk::DevSet& a, const dk::DevSet& b) {
    const dk::DevSet* const lists[] = {&a, &b};
    evaluate(lists);
}

}  // namespace krt
