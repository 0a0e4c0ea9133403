#include "dk/pair.hpp"

#include <algorithm>
#include <cstring>

#include "dk/kernels/kernels.hpp"

namespace dk {

namespace {

bool sameCsr(const Sys::Csr& a, const Sys::Csr& b) {
    if (a.dense != b.dense || a.ncols != b.ncols || a.rows() != b.rows()) return false;
    // Compared as bits: a -0 or a NaN multiplies as itself.
    auto same = [](const auto& x, const auto& y) {
        return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof x[0]) == 0);
    };
    if (a.dense) return same(a.dd, b.dd);
    return same(a.rowPtr, b.rowPtr) && same(a.col, b.col) && same(a.val, b.val);
}

// Both channels' products through a's matrix. A dense one goes through
// panels::product2, which on processors with eight lanes multiplies both in
// one pass; otherwise b's product runs right after a's while the matrix is
// still in the nearest cache. (A two-column kernel on four lanes, which
// loads each panel once, measured no faster than that: the products are
// bound by the multiply-adds, not by loading the matrix.)
void product(const Sys::Csr& m, const double* x0, const double* x1, double* y0, double* y1) {
    if (m.dense) {
        panels::product2(m.dd.data(), m.rows(), m.ncols, x0, x1, y0, y1);
        return;
    }
    m.apply(x0, y0);
    m.apply(x1, y1);
}

}  // namespace

bool sameMaps(const Sys& a, const Sys& b) {
    return a.ok && b.ok && a.nb == b.nb && a.nin == b.nin && a.nport == b.nport && a.nout == b.nout &&
           sameCsr(a.pPred, b.pPred) && sameCsr(a.pCoup, b.pCoup) && sameCsr(a.bVolt, b.bVolt) &&
           sameCsr(a.yOut, b.yOut) && a.modal == b.modal &&
           (!a.modal || (a.nReal == b.nReal && a.lamA == b.lamA && a.lamB == b.lamB && a.Tm == b.Tm &&
                         sameCsr(a.mPred, b.mPred) && sameCsr(a.mNext, b.mNext) && sameCsr(a.mOut, b.mOut)));
}

void stepPair(Runner& a, Runner& b, const double* inA, const double* inB, double* outA, double* outB, int outs,
              BatchPairFn batch) {
    if (!a.sys.ok || !b.sys.ok) {
        a.step(inA, outA, outs);
        b.step(inB, outB, outs);
        return;
    }
    a.enterMode();
    b.enterMode();
    if (a.inModal != b.inModal) {
        a.step(inA, outA, outs);
        b.step(inB, outB, outs);
        return;
    }
    const bool modal = a.inModal;
    a.beginStep(inA);
    b.beginStep(inB);
    product(modal ? a.sys.mPred : a.sys.pPred, a.buf.data(), b.buf.data(), a.p.data(), b.p.data());
    a.startStep();
    b.startStep();
    if (batch && a.batch && b.batch && !a.devsOf.empty() && !b.devsOf.empty()) {
        // Every device of a runner, as its evalAll batches them.
        auto all = [](Runner& r) {
            return DevSet{r.devs.data(),
                          r.devsOf.back().data(),
                          static_cast<int>(r.devsOf.back().size()),
                          r.v.data(),
                          r.i.data(),
                          r.J.data()};
        };
        batch(all(a), all(b));
        // What evalAll does after its batch.
        for (Runner* r : {&a, &b}) {
            std::copy(r->v.begin(), r->v.end(), r->vAt.begin());
            r->factorsEarlier();
        }
    } else {
        a.evalAll();
        b.evalAll();
    }
    product(a.sys.pCoup, a.i.data(), b.i.data(), a.tmp.data(), b.tmp.data());
    a.solveStep();
    b.solveStep();
    const int m = std::min(outs, a.sys.nout);
    if (modal) {
        const int nb = a.sys.nb;
        product(a.sys.mNext, a.buf.data() + nb, b.buf.data() + nb, a.zw.data(), b.zw.data());
        a.outModal(outA, m);
        b.outModal(outB, m);
        a.commitModal();
        b.commitModal();
        return;
    }
    product(a.sys.bVolt, a.buf.data(), b.buf.data(), a.vb.data(), b.vb.data());
    a.sys.yOut.applyFirst(a.buf.data(), outA, m);
    a.sys.yOut.applyFirst(b.buf.data(), outB, m);
    a.commitHistory();
    b.commitHistory();
}

}  // namespace dk
