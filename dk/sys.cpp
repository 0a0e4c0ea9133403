#include "dk/sys.hpp"

#include <cstddef>
#include <initializer_list>

namespace dk {

void Sys::Csr::apply(const double* x, double* y) const {
    const int n = rows();
    if (dense) {
        // Four rows at a time: each row still sums in column order (so the
        // result is bit-identical to the plain loop), but four independent
        // chains hide the adder's latency, which otherwise bounds this loop.
        const int nc = ncols;
        const double* row = dd.data();
        int r = 0;
        for (; r + 4 <= n; r += 4, row += 4 * nc) {
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            for (int c = 0; c < nc; ++c) {
                const double xc = x[c];
                s0 += row[c] * xc;
                s1 += row[nc + c] * xc;
                s2 += row[2 * nc + c] * xc;
                s3 += row[3 * nc + c] * xc;
            }
            y[r] = s0;
            y[r + 1] = s1;
            y[r + 2] = s2;
            y[r + 3] = s3;
        }
        for (; r < n; ++r, row += nc) {
            double s = 0.0;
            for (int c = 0; c < nc; ++c) s += row[c] * x[c];
            y[r] = s;
        }
        return;
    }
    const int* cp = col.data();
    const double* vp = val.data();
    for (int r = 0; r < n; ++r) {
        double s = 0.0;
        for (int e = rowPtr[r]; e < rowPtr[r + 1]; ++e) s += vp[e] * x[cp[e]];
        y[r] = s;
    }
}

void Sys::Csr::fin(int nc, bool allowDense) {
    ncols = nc;
    const long long n = rows();
    const long long nnz = static_cast<long long>(val.size());
    dense = allowDense && ncols > 7 && n > 0 && nnz * 10 >= n * ncols * 6;
    if (!dense) {
        dd.clear();
        return;
    }
    dd.assign(static_cast<std::size_t>(n * ncols), 0.0);
    for (int r = 0; r < n; ++r)
        for (int e = rowPtr[r]; e < rowPtr[r + 1]; ++e)
            dd[static_cast<std::size_t>(r) * ncols + col[e]] = val[e];
}

namespace {

struct Part {
    const Mat* m;
    int offset;
};

// Rows of the parts side by side, keeping every entry that is not exactly 0
// (a NaN is kept, so it shows up in the products).
Sys::Csr stack(int rows, std::initializer_list<Part> parts, int ncols) {
    Sys::Csr s;
    s.rowPtr.reserve(static_cast<std::size_t>(rows) + 1);
    s.rowPtr.push_back(0);
    for (int r = 0; r < rows; ++r) {
        for (const Part& p : parts) {
            for (int c = 0; c < p.m->cols; ++c) {
                const double v = (*p.m)(r, c);
                if (v == 0.0) continue;
                s.col.push_back(p.offset + c);
                s.val.push_back(v);
            }
        }
        s.rowPtr.push_back(static_cast<int>(s.val.size()));
    }
    s.ncols = ncols;
    return s;
}

}  // namespace

void Sys::finish() {
    ZppT = Mat(Zpp.cols, Zpp.rows);
    for (int r = 0; r < Zpp.rows; ++r)
        for (int c = 0; c < Zpp.cols; ++c) ZppT(c, r) = Zpp(r, c);
    pPred = stack(nport, {{&Zpb, 0}, {&Zpu, nb}}, nb + nin);
    pCoup = stack(nport, {{&Zpp, 0}}, nport);
    bVolt = stack(nb, {{&Zbb, 0}, {&Zbu, nb}, {&Zbp, nb + nin}}, nb + nin + nport);
    yOut = stack(nout, {{&Zob, 0}, {&Zou, nb}, {&Zop, nb + nin}}, nb + nin + nport);
}

}  // namespace dk
