/*
 * Turns the dense matrices of a compiled network into row-compressed maps and multiplies vectors
 * by them. finish stacks matrices that share output rows side by side, so one product over a
 * joined input such as [x; u; i] replaces several. Its maps start sparse; fin decides per map
 * whether to add a panel copy, and apply follows the resulting flag. The sparse entries stay
 * either way, since applyFirst and a repeated fin read them.
 */
#include "dk/sys.hpp"

#include <cstddef>
#include <initializer_list>

#include "dk/kernels/kernels.hpp"

namespace dk {

namespace {

// Rows [0, m) from their sparse entries, each summed in column order.
void sparseRows(const Sys::Csr& c, const double* x, double* y, int m) {
    const int* cp = c.col.data();
    const double* vp = c.val.data();
    for (int r = 0; r < m; ++r) {
        double s = 0.0;
        for (int e = c.rowPtr[r]; e < c.rowPtr[r + 1]; ++e) s += vp[e] * x[cp[e]];
        y[r] = s;
    }
}

}  // namespace

void Sys::Csr::apply(const double* x, double* y) const {
    if (dense)
        panels::product(dd.data(), rows(), ncols, x, y);
    else
        sparseRows(*this, x, y, rows());
}

void Sys::Csr::applyFirst(const double* x, double* y, int m) const {
    if (m >= rows())
        apply(x, y);
    else
        sparseRows(*this, x, y, m);
}

void Sys::Csr::fin(int nc, bool allowDense) {
    ncols = nc;
    const long long n = rows();
    const long long nnz = static_cast<long long>(val.size());
    // A 10 x 8 map goes dense from 24 entries on: 24 * 10 = 240 = 10 * 8 * 3.
    dense = allowDense && ncols > 7 && n > 0 && nnz * 10 >= n * ncols * 3;
    if (!dense) {
        dd.clear();
        return;
    }
    const long long count = (n + 3) / 4;  // panels of four rows, panels.hpp
    dd.assign(static_cast<std::size_t>(count * 4 * ncols), 0.0);
    // In an 8-column map, row 5, column 2 lands in panel 1, lane 1, at (1 * 8 + 2) * 4 + 1 = 41.
    for (int r = 0; r < n; ++r)
        for (int e = rowPtr[r]; e < rowPtr[r + 1]; ++e)
            dd[(static_cast<std::size_t>(r / 4) * ncols + col[e]) * 4 + r % 4] = val[e];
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
        // Pushed for an empty row too: its start and end are then equal and its sum is 0.
        s.rowPtr.push_back(static_cast<int>(s.val.size()));
    }
    s.ncols = ncols;
    return s;
}

}  // namespace

void Sys::finish() {
    modal = false;
    ZppT = Mat(Zpp.cols, Zpp.rows);
    for (int r = 0; r < Zpp.rows; ++r)
        for (int c = 0; c < Zpp.cols; ++c) ZppT(c, r) = Zpp(r, c);
    // The offsets fix the layout of the input vector: x from 0, u from nb, i from nb + nin.
    pPred = stack(nport, {{&Zpb, 0}, {&Zpu, nb}}, nb + nin);
    pCoup = stack(nport, {{&Zpp, 0}}, nport);
    bVolt = stack(nb, {{&Zbb, 0}, {&Zbu, nb}, {&Zbp, nb + nin}}, nb + nin + nport);
    yOut = stack(nout, {{&Zob, 0}, {&Zou, nb}, {&Zop, nb + nin}}, nb + nin + nport);
}

}  // namespace dk
