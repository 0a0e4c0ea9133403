// The two channels of a stereo pair stepped together. Each channel runs its
// own amplifier, as Amp::process would (the same glides, crossfades, guard
// and filters, in the same order); only where both step a core of the same
// network at the same rate from the same maps do the two cores take one
// paired step. The maps are compared whenever either channel may have
// changed them: at the start of a block, after a glide retunes, a crossfade
// puts a core back to its snapshot or the guard restarts.
#include "dk/pair.hpp"
#include "krt/amp.hpp"
#include "krt/tube.hpp"

namespace krt {

namespace {

// Both cores one sample, each as stepCore steps it; paired needs the same maps.
void stepBoth(Core& l, Core& r, bool paired, double xl, double xr, double& yl, double& yr) {
    if (!paired) {
        yl = stepCore(l, xl);
        yr = stepCore(r, xr);
        return;
    }
    double ul[NIN], ur[NIN];
    yl = yr = 0;
    l.inputs(xl, ul);
    r.inputs(xr, ur);
    dk::stepPair(l.runner, r.runner, ul, ur, &yl, &yr, 1, devBatchPair);
}

}  // namespace

void Amp::processPair(Amp& l, Amp& r, float* a, float* b, int count) {
    const int M = l.oversampling;
    if (!l.ready || !r.ready || r.oversampling != M) {
        l.process(a, count);
        r.process(b, count);
        return;
    }
    bool full = false, pre = false;  // the pairs of cores that share their maps
    auto compare = [&] {
        full = dk::sameMaps(l.fullCore.runner.sys, r.fullCore.runner.sys);
        pre = dk::sameMaps(l.preCore.runner.sys, r.preCore.runner.sys);
    };
    compare();
    // One core-rate sample of both: run1 of each after its glide tick.
    auto run = [&](double xl, double xr, double& tl, double& tr) {
        // Both tick and both begin, whatever the other did.
        const bool glidedL = l.glideTick(), glidedR = r.glideTick();
        const bool swappedL = l.beginRun(), swappedR = r.beginRun();
        if (glidedL || glidedR || swappedL || swappedR) compare();
        // The cores that run: both as a pair, or the one alone.
        auto cores = [&](Core& cl, Core& cr, bool same, bool ul, bool ur, double& yl, double& yr) {
            if (ul && ur)
                stepBoth(cl, cr, same, xl, xr, yl, yr);
            else if (ul)
                yl = stepCore(cl, xl);
            else if (ur)
                yr = stepCore(cr, xr);
        };
        double Fl = 0, Fr = 0, Pl = 0, Pr = 0;
        cores(l.fullCore, r.fullCore, full, l.coreMix < 1, r.coreMix < 1, Fl, Fr);
        cores(l.preCore, r.preCore, pre, l.coreMix > 0, r.coreMix > 0, Pl, Pr);
        tl = l.endRun(Fl, Pl);
        tr = r.endRun(Fr, Pr);
    };
    for (int n = 0; n < count; ++n) {
        const double xl = l.inputOf(a[n]), xr = r.inputOf(b[n]);
        double tl = 0, tr = 0;
        if (M == 1) {
            run(xl, xr, tl, tr);
        } else {
            l.upPush(xl);
            r.upPush(xr);
            for (int k = 0; k < M; ++k) {
                double yl, yr;
                run(M * l.upIn(k), M * r.upIn(k), yl, yr);
                l.downPush(yl, k, tl);
                r.downPush(yr, k, tr);
            }
        }
        bool restarted = false;
        a[n] = l.outputOf(tl, restarted);
        b[n] = r.outputOf(tr, restarted);
        if (restarted) compare();
    }
}

}  // namespace krt
