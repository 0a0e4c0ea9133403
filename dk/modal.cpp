// Sys::modalize: the eigen-decomposition of the history recursion (balanced
// first, which the companion conductances' spread of eight decades needs;
// dk/modes.cpp), and the maps over the modal coordinates.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "dk/modes.hpp"
#include "dk/sys.hpp"

namespace dk {

namespace {

// Beyond this the eigenvectors' cancellation costs more digits than the
// state's rounding leaves to spare (the amplifier's is about 1e2).
constexpr double kMaxCond = 1e8;

// Rows of a dense matrix as a map, every entry that is not exactly 0 kept.
Sys::Csr rowsOf(const Mat& m) {
    Sys::Csr s;
    s.rowPtr.push_back(0);
    for (int r = 0; r < m.rows; ++r) {
        for (int c = 0; c < m.cols; ++c) {
            if (m(r, c) == 0.0) continue;
            s.col.push_back(c);
            s.val.push_back(m(r, c));
        }
        s.rowPtr.push_back(static_cast<int>(s.val.size()));
    }
    s.ncols = m.cols;
    return s;
}

double norm1(const std::vector<double>& a, int n) {
    double best = 0.0;
    for (int c = 0; c < n; ++c) {
        double s = 0.0;
        for (int r = 0; r < n; ++r) s += std::fabs(a[static_cast<std::size_t>(r) * n + c]);
        best = std::max(best, s);
    }
    return best;
}

}  // namespace

bool Sys::modalize() {
    modal = false;
    const int n = nb;
    if (!ok || n == 0 || Zbb.rows != n) return false;
    const std::size_t sq = static_cast<std::size_t>(n) * n;
    // D: vb to the history's change; x' = D vb + E x.
    Mat D(n, n);
    for (int c = 0; c < ncap; ++c) D(c, c) = -2.0 * gc[c];
    for (std::size_t q = 0; q < gam.size(); ++q)
        for (int j = 0; j < gam[q].rows; ++j)
            for (int k = 0; k < gam[q].cols; ++k) D(cplAt[q] + j, cplAt[q] + k) = 2.0 * gam[q](j, k);
    // F row-major, and F0 its column-major copy for the check below.
    std::vector<double> F(sq, 0.0), F0(sq, 0.0);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            double s = r < ncap ? (r == c ? -1.0 : 0.0) : (r == c ? 1.0 : 0.0);
            for (int k = 0; k < n; ++k) s += D(r, k) * Zbb(k, c);
            F[static_cast<std::size_t>(r) * n + c] = s;
            F0[static_cast<std::size_t>(c) * n + r] = s;
        }
    std::vector<double> wr, wi, vr;
    if (!modes::eigen(n, F.data(), wr, wi, vr)) return false;

    // The real modes first, then the pairs (a pair's columns are its real and
    // imaginary parts, the one with wi > 0 first).
    std::vector<int> order;
    for (int k = 0; k < n; ++k)
        if (wi[k] == 0.0) order.push_back(k);
    nReal = static_cast<int>(order.size());
    for (int k = 0; k < n; ++k)
        if (wi[k] > 0.0) {
            order.push_back(k);
            order.push_back(k + 1);
        }
    if (static_cast<int>(order.size()) != n) return false;
    Tm.assign(sq, 0.0);
    lamA.assign(static_cast<std::size_t>(n), 0.0);
    lamB.assign(static_cast<std::size_t>(n), 0.0);
    auto colNorm2 = [&](int k) {
        double s = 0.0;
        for (int r = 0; r < n; ++r)
            s += vr[static_cast<std::size_t>(k) * n + r] * vr[static_cast<std::size_t>(k) * n + r];
        return s;
    };
    for (int j = 0; j < n; ++j) {
        const int k = order[j];
        const bool pair = j >= nReal, first = pair && (j - nReal) % 2 == 0;
        lamA[j] = wr[k];
        if (first) lamB[j] = wi[k];
        // Unit columns, a pair's two scaled alike.
        const int k0 = pair && !first ? k - 1 : k;
        const double s = pair ? colNorm2(k0) + colNorm2(k0 + 1) : colNorm2(k);
        const double scale = s > 0.0 ? 1.0 / std::sqrt(s) : 0.0;
        for (int r = 0; r < n; ++r)
            Tm[static_cast<std::size_t>(r) * n + j] = vr[static_cast<std::size_t>(k) * n + r] * scale;
    }
    if (!modes::inverse(n, Tm.data(), Ti)) return false;
    if (norm1(Tm, n) * norm1(Ti, n) > kMaxCond) return false;
    // F Tm = Tm L to rounding, else the eigenvectors are near parallel.
    double worst = 0.0, fmax = 0.0;
    for (int r = 0; r < n; ++r)
        for (int j = 0; j < n; ++j) {
            double ft = 0.0;
            for (int k = 0; k < n; ++k)
                ft += F0[static_cast<std::size_t>(k) * n + r] * Tm[static_cast<std::size_t>(k) * n + j];
            double tl = Tm[static_cast<std::size_t>(r) * n + j] * lamA[j];
            if (j >= nReal) {
                const bool first = (j - nReal) % 2 == 0;
                // Columns [re im] times [[a, b], [-b, a]]: re a - im b, re b + im a.
                tl += first ? -Tm[static_cast<std::size_t>(r) * n + j + 1] * lamB[j]
                            : Tm[static_cast<std::size_t>(r) * n + j - 1] * lamB[j - 1];
            }
            worst = std::max(worst, std::fabs(ft - tl));
            fmax = std::max(fmax, std::fabs(F0[static_cast<std::size_t>(j) * n + r]));
        }
    if (!(worst <= 1e-10 * std::max(fmax, 1.0))) return false;

    const int ni = nin, np = nport;
    Mat P(np + (nout > 0 ? 1 : 0), n + ni), N(n, ni + np), O(nout, n + ni + np);
    for (int r = 0; r < np; ++r) {
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int k = 0; k < n; ++k) s += Zpb(r, k) * Tm[static_cast<std::size_t>(k) * n + j];
            P(r, j) = s;
        }
        for (int c = 0; c < ni; ++c) P(r, n + c) = Zpu(r, c);
    }
    Mat DB(n, ni + np);  // D [Zbu Zbp]
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < ni + np; ++c) {
            double s = 0.0;
            for (int k = 0; k < n; ++k) s += D(r, k) * (c < ni ? Zbu(k, c) : Zbp(k, c - ni));
            DB(r, c) = s;
        }
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < ni + np; ++c) {
            double s = 0.0;
            for (int k = 0; k < n; ++k) s += Ti[static_cast<std::size_t>(r) * n + k] * DB(k, c);
            N(r, c) = s;
        }
    for (int r = 0; r < nout; ++r) {
        Mat& to = r == 0 ? P : O;  // the first output's [z; u] part is P's last row
        const int row = r == 0 ? np : r;
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int k = 0; k < n; ++k) s += Zob(r, k) * Tm[static_cast<std::size_t>(k) * n + j];
            to(row, j) = s;
        }
        for (int c = 0; c < ni; ++c) to(row, n + c) = Zou(r, c);
        for (int c = 0; c < np; ++c) O(r, n + ni + c) = Zop(r, c);
    }
    mPred = rowsOf(P);
    mNext = rowsOf(N);
    mOut = rowsOf(O);
    modal = true;
    return true;
}

namespace {

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

}  // namespace

bool Sys::takeModal(const Sys& from) {
    if (modal || !from.modal || !ok || !from.ok || nb != from.nb || nport != from.nport || nin != from.nin ||
        nout != from.nout || ncap != from.ncap || T != from.T || !sameBits(gc, from.gc) ||
        gam.size() != from.gam.size())
        return false;
    for (std::size_t q = 0; q < gam.size(); ++q)
        if (cplAt[q] != from.cplAt[q] || !sameBits(gam[q].data, from.gam[q].data)) return false;
    const Mat* mine[] = {&Zbb, &Zbu, &Zbp, &Zpb, &Zpu, &Zob, &Zou, &Zop};
    const Mat* theirs[] = {&from.Zbb, &from.Zbu, &from.Zbp, &from.Zpb, &from.Zpu, &from.Zob, &from.Zou, &from.Zop};
    for (int k = 0; k < 8; ++k)
        if (!sameBits(mine[k]->data, theirs[k]->data)) return false;
    nReal = from.nReal;
    Tm = from.Tm;
    Ti = from.Ti;
    lamA = from.lamA;
    lamB = from.lamB;
    mPred = from.mPred;
    mNext = from.mNext;
    mOut = from.mOut;
    modal = true;
    return true;
}

}  // namespace dk
